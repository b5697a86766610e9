// A skin player for tests: answers from tables it is given and records every call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frontend/SkinPlayer.h"

namespace testsupport {

// Every override except Pump appends a line to m_calls, in the form built in its body, before
// answering from the public fields a test fills in.
class CRecordingPlayer : public frontend::CSkinPlayer {
public:
    explicit CRecordingPlayer(int32_t version = 0x000A0000) : m_version(version) {}

    bool LoadMovie(int layer, const std::string& path) override {
        m_calls.push_back("LoadMovie " + std::to_string(layer) + " " + path);
        return m_bLoads;
    }
    // Looked up by target and property number together; a pair missing from m_properties reads as
    // "0".
    std::string TGetProperty(const std::string& target, int property) override {
        m_calls.push_back("TGetProperty " + target + " " + std::to_string(property));
        auto found = m_properties.find({target, property});
        return found == m_properties.end() ? "0" : found->second;
    }
    void SetVariable(const std::string& name, const std::string& value) override {
        m_calls.push_back("SetVariable " + name + "=" + value);
        m_variables[name] = value;
    }
    // operator[] answers an unset name with an empty string and also adds that name to m_variables
    // with the empty value.
    std::string GetVariable(const std::string& name) override {
        m_calls.push_back("GetVariable " + name);
        return m_variables[name];
    }
    void TGotoFrame(const std::string& target, long frame) override {
        m_calls.push_back("TGotoFrame " + target + " " + std::to_string(frame));
    }
    void MoveWindow(int x, int y, int width, int height) override {
        m_calls.push_back("MoveWindow " + std::to_string(x) + "," + std::to_string(y) + "," +
                          std::to_string(width) + "," + std::to_string(height));
    }
    void ShowWindow() override { m_calls.push_back("ShowWindow"); }
    // Pumping does nothing and is not recorded, so m_calls never holds a Pump line.
    void Pump(uint32_t) override {}
    int32_t FlashVersion() override {
        m_calls.push_back("FlashVersion");
        return m_version;
    }

    // Raises a command as the skin would.
    void Command(const std::string& command, const std::string& arguments = "") {
        FireFSCommand(command, arguments);
    }

    // What FlashVersion reports; set by the constructor.
    int32_t m_version;
    // What every LoadMovie call returns.
    bool m_bLoads = true;
    std::map<std::pair<std::string, int>, std::string> m_properties;
    std::map<std::string, std::string> m_variables;
    // One line per call, in call order; for example, SetVariable("a", "1") adds "SetVariable a=1".
    std::vector<std::string> m_calls;
};

} // namespace testsupport
