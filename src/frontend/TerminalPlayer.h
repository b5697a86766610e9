// The skin player without a display. At a terminal it draws the skin's texts, bars and
// options as a small screen redrawn in place, and turns keys into the skin's commands:
// Enter "Btn", q "close", a "arrange", w and d the two options, o "option", h "home".
// Without a terminal it writes a line for each status change and for each tenth of
// progress, each at once, so a log or a supervisor sees it live.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "frontend/SkinPlayer.h"

namespace frontend {

class CTerminalPlayer : public CSkinPlayer {
public:
    // interactive: a terminal to draw on and read keys from; otherwise plain lines.
    explicit CTerminalPlayer(bool interactive);
    ~CTerminalPlayer() override;

    // Nothing of the page is needed to show the skin's texts in a terminal.
    bool LoadMovie(int layer, const std::string& path) override;
    // The terminal's screen stands for a fixed skin of 480 by 320, notice at 20, 120.
    std::string TGetProperty(const std::string& target, int property) override;
    void SetVariable(const std::string& name, const std::string& value) override;
    std::string GetVariable(const std::string& name) override;
    void TGotoFrame(const std::string& target, long frame) override;
    int32_t FlashVersion() override { return kPlayerVersion; }
    void Pump(uint32_t waitMs) override;
    // The terminal is the window: it has no place or size to take and is always shown.
    void MoveWindow(int, int, int, int) override {}
    void ShowWindow() override {}

    // The frame a clip shows; 0 before any was set.
    long Frame(const std::string& target) const;
    // The notice page's address, shown under the bars.
    void SetNotice(const std::string& address);

private:
    void Draw();
    void WriteLines();
    void HandleKey(char key);

    bool m_bInteractive;
    bool m_bChanged = true;
    std::chrono::steady_clock::time_point m_lastDraw{};
    std::map<std::string, std::string> m_variables;
    std::map<std::string, long> m_frames;
    std::string m_strNotice;
    // What the line output last showed.
    std::string m_strLastStatus;
    std::string m_strLastButton;
    long m_nLastOverallTenth = -1;
};

// The notice window of the terminal: the address, shown by the player.
class CTerminalNotice : public CNoticeWindow {
public:
    explicit CTerminalNotice(CTerminalPlayer& player) : m_player(player) {}
    void Navigate(const std::string& address) override { m_player.SetNotice(address); }
    void Place(int, int, int, int) override {}

private:
    CTerminalPlayer& m_player;
};

} // namespace frontend
