// Runs a real program of the build, the way a user or a browser would start it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct RUN_RESULT {
    int nExitCode = -1; // -1 when the program did not exit normally
    int nSignal = 0;    // the signal that ended it, if one did
    std::string strStdout;
    std::string strStderr;
};

// Starts the program with the arguments, standard input from /dev/null (no terminal), and
// waits for it, collecting both outputs. The environment is the test's own without a
// display, with the given variables set on top.
RUN_RESULT RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment = {});

// Copies the program into the folder (as its own program file) and returns the copy's path.
std::string InstallProgram(const std::string& program, const std::string& folder);

} // namespace testsupport
