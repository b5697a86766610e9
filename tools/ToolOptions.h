// What every tool answers the same way: --help and --version on standard output with exit
// code 0, a wrong command line with the usage on standard error and exit code 2.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

namespace tools {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1; // the work failed; the message says why
inline constexpr int kExitUsage = 2;   // the command line was wrong

// The exit code when the first argument asks for the help or the version, else nullopt.
inline std::optional<int> AnswerStandardOptions(int argc, char** argv, const char* name,
                                                const char* help) {
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(help, stdout);
        return kExitSuccess;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, VELTRANE_VERSION);
        return kExitSuccess;
    }
    return std::nullopt;
}

inline int UsageError(const char* help) {
    std::fputs(help, stderr);
    return kExitUsage;
}

} // namespace tools
