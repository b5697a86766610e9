/*
 * Keeps the base directory in one file-scope string; FixBaseDirectory takes the running program's
 * folder, adds a trailing "/", stores it and moves the working directory there, ignoring failure.
 */
#include "updater/BaseDirectory.h"

#include <filesystem>
#include <system_error>

#include "platform/Process.h"

namespace {
std::string g_baseDirectory;
} // namespace

const std::string& BaseDirectory() {
    return g_baseDirectory;
}

void SetBaseDirectory(std::string directory) {
    g_baseDirectory = std::move(directory);
}

void FixBaseDirectory() {
    std::string directory = std::filesystem::path(platform::ExecutablePath()).parent_path();
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    SetBaseDirectory(directory);
    std::error_code ignored;
    std::filesystem::current_path(directory, ignored);
}
