// The running program: where it lives, what it is called, and the one way it ends.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running program file, links resolved.
std::string ExecutablePath();

// The program file's name without its extension ("updater"): the application's name,
// shown as the caption of message boxes.
std::string ApplicationName();

// Ends the process at once with the exit code: no destructors, no waiting for threads.
// Every end of the program (fatal report, close, game start) goes through here.
[[noreturn]] void EndProcess(int exitCode);

// A closed output (a pipe whose reader went away) makes a write fail instead of ending the
// process: called once at start. Started programs get the default back (Spawn.h).
void IgnoreBrokenPipes();

// Runs at every end through EndProcess and on SIGINT/SIGTERM/SIGHUP (the front end puts the
// terminal back there), so it may use only async-signal-safe calls. One hook; the last one
// set wins.
void SetEndHook(void (*hook)());

} // namespace platform
