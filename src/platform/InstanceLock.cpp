/*
 * Builds a per-user lock file path from a hash of the lock's name and holds a non-blocking
 * exclusive flock on it, or on a folder directly, for the life of the process. LockFolder prefers
 * the runtime folder and falls back to a subfolder of the user's config folder, creating both
 * levels. Both acquire calls share Lock, which closes the descriptor only when locking fails.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/UserFolders.h"

namespace platform {
namespace {

// FNV-1a: a stable name for the file, whatever bytes the lock's name holds.
uint64_t HashName(const std::string& name) {
    // Each byte is XORed in and then multiplied by the prime, so the same name gives the same
    // 64-bit value in every run and every process.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A folder of the user's that nobody else may write; with exactMode, also its mode 0700.
bool IsOwnFolder(const std::string& folder, bool exactMode) {
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the path fails S_ISDIR and is refused. Without
    // exactMode, only the group and other write bits (022) must be clear.
    return !folder.empty() && lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == getuid() &&
           (exactMode ? (info.st_mode & 0777) == 0700 : (info.st_mode & 022) == 0);
}

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && IsOwnFolder(runtime, true))
        return runtime;
    const std::string config = UserConfigDirectory();
    if (config.empty())
        return "";
    const std::string folder = config + "/veltrane";
    // Both mkdir results are ignored: a folder that already exists is fine, and IsOwnFolder then
    // decides whether the folder can be used.
    mkdir(config.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    return IsOwnFolder(folder, false) ? folder : "";
}

LockResult Lock(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return LockResult::Acquired;
    const int error = errno;
    close(fd);
    // Only EWOULDBLOCK means another process holds the lock; any other flock error is a plain
    // failure. On success fd stays open, because the lock lives with it.
    return error == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
}

} // namespace

std::string InstanceLockPath(const std::string& name) {
    const std::string folder = LockFolder();
    if (folder.empty())
        return "";
    // The hash is padded to 16 hex digits, so every name gives a file name of the same length,
    // well inside the 96 bytes.
    char file[96];
    std::snprintf(file, sizeof file, "/veltrane-%u-%016llx.lock", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(HashName(name)));
    return folder + file;
}

LockResult AcquireInstanceLock(const std::string& name) {
    const std::string path = InstanceLockPath(name);
    if (path.empty())
        return LockResult::Failed;
    // The descriptor is never closed: the lock lasts until the process ends.
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd < 0 ? LockResult::Failed : Lock(fd);
}

LockResult AcquireFolderLock(const std::string& folder) {
    // A read-only descriptor on the folder is enough for flock; it stays open on success, so the
    // lock lasts.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? LockResult::Failed : Lock(fd);
}

} // namespace platform
