// CUpdaterApp: the program's start-up, from the base directory to the updater window.
//
// Runs on the process's main thread before any other thread exists. Every failure ends the
// process from here with its fatal report; a wrong command line opens the home page instead.
#pragma once

#include <memory>
#include <string>

#include "frontend/SkinPlayer.h"

// The name of the single-instance lock.
inline constexpr const char* kInstanceMutexName = "csJvkpkdk$%&%%^@&^*($#";

class CUpdaterApp {
public:
    // frontEnd: how to make the skin player and notice window chosen at start.
    explicit CUpdaterApp(frontend::FRONT_END frontEnd);

    // The start-up sequence. Returns only when the home page was opened for a wrong command
    // line (one whose key does not begin with "/", KeyOfCommandLine); otherwise the window
    // runs and the process ends from inside it.
    void InitInstance(const std::string& commandLine);

    // Returns only when the skin player can be created; otherwise ends the process. The
    // player made for the check is the one the window shows: making a second would start
    // its web view again.
    void EnsureSkinPlayer();

    // Returns unless the blocked program runs, in which case the user is told and the
    // process ends.
    void CheckBlockedProgram();

    // The accepted key, handed whole to the game.
    const std::string& CommandLine() const { return m_strCmdLine; }

private:
    void RecordGamePath();
    void TakeSingleInstanceLock();
    void OpenHomePage();

    std::string m_strCmdLine;
    void RunWindow();

    frontend::FRONT_END m_frontEnd;
    std::unique_ptr<frontend::CSkinPlayer> m_player;
};
