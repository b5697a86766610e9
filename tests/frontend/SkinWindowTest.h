// The graphical player in its window on a virtual display, with a small skin page of the
// tests' own, and the ways a test plays the user: the window's loop run as the updater runs
// it, and input given through the X server. The tests' HOME is a folder of their own, so
// whatever the web views would keep or save stays where a test can look for it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/MainLoop.h"
#include "frontend/WebSkinPlayer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

namespace testsupport {

constexpr const char* kSkinPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>skin test</title><style>
html, body { margin: 0; }
body { position: relative; width: 400px; height: 300px; }
div { position: absolute; }
#bgtop { left: 0; top: 0; width: 400px; height: 40px; }
#button { left: 10px; top: 50px; width: 100px; height: 40px; background: #c00; }
#plain { left: 200px; top: 50px; width: 100px; height: 40px; background: #0c0; }
#notice { left: 20px; top: 100px; width: 360px; height: 180px; }
</style></head><body>
<div id="bgtop"><span id="status" data-variable="status"></span></div>
<div id="button" data-command="Btn" data-argument="main"></div>
<div id="plain"></div><div id="pm1"></div><div id="notice"></div>
<script>
window.seen = {p1: 0, right: 0, escapes: 0, keys: 0};
document.addEventListener("veltrane:variable", (e) => { if (e.detail.name === "p1") seen.p1++; });
document.addEventListener("mousedown", (e) => { if (e.button === 2) seen.right++; });
document.addEventListener("contextmenu", () => seen.right++);
document.addEventListener("keydown", (e) => { if (e.key === "Escape") seen.escapes++; else seen.keys++; });
</script></body></html>)";

class SkinWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before GTK and WebKit first ask for the user's folders.
        static TempDir home;
        s_home = home.Path();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            unsetenv(name);
        setenv("HOME", s_home.c_str(), 1);
        // The display outlives every test of the process: GTK ends a process whose display
        // goes away.
        static CVirtualDisplay display;
        s_display = display.Name();
        s_ready = display.Started() && gtk_init_check(nullptr, nullptr);
        if (s_ready)
            frontend::AdoptMainThread();
    }

    void SetUp() override {
        if (!s_ready)
            GTEST_SKIP() << "no virtual display";
        m_player = std::make_unique<frontend::CWebSkinPlayer>();
        m_player->SetFSCommandHandler([this](const std::string& command, const std::string& arg) {
            m_commands.push_back(command + "|" + arg);
        });
        ASSERT_TRUE(m_player->LoadMovie(0, m_dir.Write("skin.html", kSkinPage)));
    }

    std::string Page(const std::string& expression) {
        return m_player->Evaluate("String(" + expression + ")");
    }

    // Runs the window's loop as the updater does, until the condition holds or time is up.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < end)
            m_player->Pump(10);
        return done();
    }
    void PumpFor(int ms) {
        PumpUntil([] { return false; }, ms);
    }

    void ShowAtCorner() {
        m_player->MoveWindow(0, 0, 400, 300);
        m_player->ShowWindow();
        GtkWidget* view = GTK_WIDGET(m_player->View());
        ASSERT_TRUE(PumpUntil([view] { return gtk_widget_get_mapped(view) != 0; }));
        PumpFor(300);
    }

    // Input as a user gives it, through the X server.
    void Xdotool(const std::vector<std::string>& arguments) {
        const RUN_RESULT result =
            RunProgram("/usr/bin/xdotool", arguments, {{"DISPLAY", s_display}});
        ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    }

    static inline bool s_ready = false;
    static inline std::string s_home;
    static inline std::string s_display;
    TempDir m_dir;
    std::unique_ptr<frontend::CWebSkinPlayer> m_player;
    std::vector<std::string> m_commands;
};

} // namespace testsupport
