#include "platform/Process.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

std::string ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string ApplicationName() {
    return std::filesystem::path(ExecutablePath()).stem().string();
}

void EndProcess(int exitCode) {
    // Standard error is unbuffered; standard output may hold what a tool printed.
    std::fflush(stdout);
    _exit(exitCode);
}

} // namespace platform
