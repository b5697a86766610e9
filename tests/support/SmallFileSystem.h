// A small file system (tmpfs) mounted over a folder for the life of the object, to show what
// happens when a disk is short of room. Mounting needs privileges a test may not have: a
// test asks Mounted() and skips with Failure() when it is false.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class SmallFileSystem {
public:
    SmallFileSystem(std::string folder, uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return m_bMounted; }
    // Why it could not be mounted.
    const std::string& Failure() const { return m_strFailure; }

    // Gives the file system another size, keeping what it holds. False when refused.
    bool Resize(uint64_t bytes);

private:
    std::string m_strFolder;
    bool m_bMounted = false;
    std::string m_strFailure;
};

} // namespace testsupport
