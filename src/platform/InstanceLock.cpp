#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// FNV-1a: a stable name for the file, whatever bytes the lock's name holds.
uint64_t HashName(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string InstanceLockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (runtime && *runtime) ? runtime : "/tmp";
    char file[96];
    std::snprintf(file, sizeof file, "/veltrane-%u-%016llx.lock", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(HashName(name)));
    return folder + file;
}

LockResult AcquireInstanceLock(const std::string& name) {
    const std::string path = InstanceLockPath(name);
    // The descriptor is never closed: the lock lasts until the process ends.
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return LockResult::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return LockResult::Acquired;
    int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
}

} // namespace platform
