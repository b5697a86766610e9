// The programs running on the machine.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The executable file name of every running process, in lower case, in the order the
// system lists them. Processes that vanish or cannot be inspected are left out.
std::vector<std::string> RunningProgramNames();

} // namespace platform
