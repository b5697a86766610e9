// "updater.option.xml": the user's two choices, kept across runs.
//
// Loaded and saved on the window's thread; the worker reads the flags when the update has
// finished, so they are atomic.
#pragma once

#include <atomic>

#include "updater/state/StateFiles.h"

struct UPDATER_OPTIONS {
    std::atomic<bool> bDirectlyRun{false}; // start the game as soon as the update is done
    std::atomic<bool> bWindowMode{false};  // run the game in a window
};

// The process-wide flags.
UPDATER_OPTIONS& Options();

// Sets both flags from the file (a flag is on when its value contains "1"); a file that
// cannot be opened is written anew with both off. Sites: 34 syntax error, 37 no
// DirectlyRun, 42 no WindowMode on the root, or those of WriteOptionFile.
StateFileResult ReadOptionFile();

// Replaces the file with the current flags, written as 0 or 1. Site 65 when the file
// cannot be written.
StateFileResult WriteOptionFile();

// The same, ending the process with the fatal report of the failure.
void LoadOptions();
void SaveOptions();
