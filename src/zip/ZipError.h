// What went wrong in the archive kit: the archive is damaged or unreadable (which archive),
// or the file system refused (errno and its text). Callers tell the two apart.
#pragma once

#include <string>

namespace zip {

enum class ZipFailure { None, Damaged, FileError };

struct ZIP_ERROR {
    ZipFailure failure = ZipFailure::None;
    std::string strArchive; // the archive's path, for Damaged
    int nErrno = 0;         // for FileError
    std::string strText;    // a readable description of either

    explicit operator bool() const { return failure != ZipFailure::None; }
};

} // namespace zip
