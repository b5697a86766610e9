/*
 * Keeps the skin's variables and clip frames in maps and draws nothing, so loading always succeeds
 * and every property reads as "0".
 */
#include "controls/TerminalPlayer.h"

namespace controls {

bool CTerminalPlayer::LoadMovie(int, const std::string&) {
    return true;
}

std::string CTerminalPlayer::TGetProperty(const std::string&, int) {
    return "0";
}

void CTerminalPlayer::SetVariable(const std::string& name, const std::string& value) {
    m_variables[name] = value;
}

std::string CTerminalPlayer::GetVariable(const std::string& name) {
    auto found = m_variables.find(name);
    // An unset name yields an empty string without being added to the map.
    return found == m_variables.end() ? std::string() : found->second;
}

void CTerminalPlayer::TGotoFrame(const std::string& target, long frame) {
    // A later frame for the same clip replaces the earlier one.
    m_frames[target] = frame;
}

long CTerminalPlayer::Frame(const std::string& target) const {
    auto found = m_frames.find(target);
    return found == m_frames.end() ? 0 : found->second;
}

} // namespace controls
