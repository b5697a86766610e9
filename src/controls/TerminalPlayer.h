// The skin player without a display: the skin's variables and clip frames are held here
// for the terminal to show, and the terminal has no pixels to measure.
#pragma once

#include <map>

#include "controls/SkinPlayer.h"

namespace controls {

class CTerminalPlayer : public CSkinPlayer {
public:
    // Above 0x70000, the oldest player the skin works with.
    static constexpr int32_t kVersion = 0x000A0000;

    // Nothing of the page is needed to show the skin's texts in a terminal.
    bool LoadMovie(int layer, const std::string& path) override;
    // A terminal has no pixels: every measure is "0".
    std::string TGetProperty(const std::string& target, int property) override;
    void SetVariable(const std::string& name, const std::string& value) override;
    std::string GetVariable(const std::string& name) override;
    void TGotoFrame(const std::string& target, long frame) override;
    int32_t FlashVersion() override { return kVersion; }

    // The frame a clip shows; 0 before any was set.
    long Frame(const std::string& target) const;

private:
    std::map<std::string, std::string> m_variables;
    std::map<std::string, long> m_frames;
};

} // namespace controls
