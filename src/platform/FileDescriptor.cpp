#include "platform/FileDescriptor.h"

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

} // namespace platform
