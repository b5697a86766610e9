// Starting the game, and its option program.
#pragma once

#include <string>
#include <vector>

// The game's arguments: "-SERVICE -WINDOWMODE %d -UseMiddle -KEY %s" split at spaces, so
// that spaces inside the key separate further arguments, as they always did.
std::vector<std::string> GameArguments(bool windowMode, const std::string& key);

// Starts base directory + "release/vx.exe" in base directory + "release" (both matched
// without regard to case) with the window mode and the key, without a shell, in a session
// of its own. Returns once it runs;
// otherwise ends the process with the CannotRunVx_exe report (378).
void LaunchGame(const std::string& key);

// Starts base directory + "release/vxConfig.exe" in "release/" (matched without regard to
// case); a failure is ignored.
void StartOptionProgram();
