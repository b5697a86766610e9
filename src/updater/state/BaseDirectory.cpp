/*
 * Keeps the base directory in one global string, from which every installed path and the base
 * descriptor are derived.
 */
#include "updater/state/BaseDirectory.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/PathCase.h"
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
    // For example, the parent of "/opt/u/updater" is "/opt/u", and the added "/" gives "/opt/u/".
    // An empty parent becomes "/".
    std::string directory = std::filesystem::path(platform::ExecutablePath()).parent_path();
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    SetBaseDirectory(directory);
    std::error_code ignored;
    std::filesystem::current_path(directory, ignored);
}

std::string ResolveInstalledName(const std::string& relative) {
    return platform::ResolveCase(g_baseDirectory, platform::ForwardSlashes(relative));
}

std::string InstalledPath(const std::string& relative) {
    // ResolveInstalledName returns a path relative to the base, so the two join directly.
    return g_baseDirectory + ResolveInstalledName(relative);
}

platform::CFileDescriptor OpenBaseDirectory() {
    return platform::CFileDescriptor(
        open(g_baseDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool FlushInstallation() {
    const platform::CFileDescriptor base = OpenBaseDirectory();
    // An invalid descriptor gives false without any flush.
    return base && platform::FlushFileSystem(base.Get());
}
