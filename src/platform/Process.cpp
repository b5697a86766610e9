#include "platform/Process.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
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

namespace {

std::atomic<void (*)()> g_endHook{nullptr};

void RunEndHook() {
    if (void (*hook)() = g_endHook.exchange(nullptr))
        hook();
}

void OnSignal(int signal) {
    RunEndHook();
    _exit(128 + signal);
}

} // namespace

void SetEndHook(void (*hook)()) {
    g_endHook = hook;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, OnSignal);
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

void EndProcess(int exitCode) {
    // Standard error is unbuffered; standard output may hold what a tool printed, which goes
    // before what the hook writes.
    std::fflush(stdout);
    RunEndHook();
    _exit(exitCode);
}

} // namespace platform
