/*
 * Mounts a tmpfs of the given byte size over a folder and records why when the mount is refused.
 * The destructor unmounts it, and Resize remounts it with a new size.
 */
#include "support/SmallFileSystem.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testsupport {

namespace {

std::string SizeOption(uint64_t bytes) {
    // The tmpfs mount option; for example, 1048576 gives "size=1048576".
    return "size=" + std::to_string(bytes);
}

} // namespace

SmallFileSystem::SmallFileSystem(std::string folder, uint64_t bytes)
    : m_strFolder(std::move(folder)) {
    std::filesystem::create_directories(m_strFolder);
    m_bMounted = mount("tmpfs", m_strFolder.c_str(), "tmpfs", 0, SizeOption(bytes).c_str()) == 0;
    if (!m_bMounted)
        m_strFailure =
            "no small file system can be made here: " + std::string(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem() {
    if (m_bMounted)
        umount2(m_strFolder.c_str(), MNT_DETACH);
}

bool SmallFileSystem::Resize(uint64_t bytes) {
    return m_bMounted &&
           mount("tmpfs", m_strFolder.c_str(), "tmpfs", MS_REMOUNT, SizeOption(bytes).c_str()) == 0;
}

} // namespace testsupport
