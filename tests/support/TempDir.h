// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path with a trailing "/".
    const std::string& Path() const { return m_path; }

    // Writes a file below the folder (creating folders) and returns its full path.
    std::string Write(const std::string& relative, const std::string& content) const;

    // The content of a file below the folder; empty when it cannot be read.
    std::string Read(const std::string& relative) const;

private:
    std::string m_path;
};

} // namespace testsupport
