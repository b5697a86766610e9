// Small helpers over raw file descriptors, shared by the platform's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Writes all of the text, going on after interruptions and short writes. False on an
// error, with errno telling which.
bool WriteAll(int fd, std::string_view text);

// The same at a position (pread/pwrite), leaving the file offset alone. False with errno; a
// read past the end sets EIO, a write that makes no progress ENOSPC.
bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset);
bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);

// Flushes the whole file system that holds fd to disk (syncfs). False with errno.
bool FlushFileSystem(int fd);

// The bytes an unprivileged writer may still put on the file system of the path; nullopt
// when that cannot be told.
std::optional<uint64_t> FreeSpace(const std::string& path);

// An owned descriptor, closed when it goes (errno kept across the close).
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~CFileDescriptor() { Reset(); }
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        Reset(other.Release());
        return *this;
    }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1);

private:
    int m_fd;
};

} // namespace platform
