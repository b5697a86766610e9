/*
 * Wrappers over raw descriptor calls that go on after EINTR and short transfers, a descriptor
 * holder that keeps errno while closing, and queries for free space and file-system flushing.
 */
#include "platform/FileDescriptor.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        // An interrupted write is retried; an error or a write of nothing ends with false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

namespace {

// Transfers all of size bytes at offset with one positional call after the other (pread or
// pwrite), going on after interruptions and short transfers; a call that moves nothing sets
// noProgress.
template <typename Bytes, typename Transfer>
bool TransferAllAt(Bytes* bytes, size_t size, uint64_t offset, int noProgress, Transfer transfer) {
    while (size > 0) {
        const ssize_t n = transfer(bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the file ended early, reported as EIO; a write of 0 bytes is
        // reported as ENOSPC.
        if (n <= 0) {
            if (n == 0)
                errno = noProgress;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset) {
    return TransferAllAt(
        static_cast<char*>(data), size, offset, EIO,
        [fd](char* bytes, size_t count, off_t at) { return pread(fd, bytes, count, at); });
}

bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    return TransferAllAt(
        static_cast<const char*>(data), size, offset, ENOSPC,
        [fd](const char* bytes, size_t count, off_t at) { return pwrite(fd, bytes, count, at); });
}

bool FlushFileSystem(int fd) {
    return syncfs(fd) == 0;
}

void CFileDescriptor::Reset(int fd) {
    if (m_fd >= 0) {
        // errno is saved around close, so a caller resetting after a failed open still sees that
        // open's error.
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
    // f_bavail counts blocks free to unprivileged users: 1000 blocks of 4096 bytes give 4096000.
    return uint64_t{info.f_bavail} * info.f_frsize;
}

} // namespace platform
