#include "platform/FileDescriptor.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool FlushFileSystem(int fd) {
    return syncfs(fd) == 0;
}

void CFileDescriptor::Reset(int fd) {
    if (m_fd >= 0) {
        const int saved = errno;
        close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return uint64_t{info.f_bavail} * info.f_frsize;
}

} // namespace platform
