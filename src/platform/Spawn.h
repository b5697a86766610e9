// Starting other programs: always with an argument vector, never through a shell, so no
// text that reaches an argument (a key from a web page, an address) can become a command.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program file with the arguments (not counting the program itself) in the
// working directory, in a session of its own so that it outlives the updater. Returns 0
// when it started, otherwise the errno of the failure (missing, not executable, ...).
int SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory);

// Sets a variable of this process's environment for its own use and for the helper processes
// its libraries start, unless the user has set it already. The programs started here never
// see it: the game and the user's browser get the environment the user gave.
void SetOwnVariable(const char* name, const char* value);

// Opens an address with the desktop's default handler ("xdg-open", found on PATH).
// Returns 0 when the handler started, otherwise its errno.
int OpenWithDefaultHandler(const std::string& address);

} // namespace platform
