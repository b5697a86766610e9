// What went wrong in the archive kit: the archive is damaged or unreadable (which archive),
// the file system refused (errno and its text), or the caller used the kit wrongly (an
// entry that does not exist, a write to an archive open for reading): a bug of ours, never
// a fault of the archive. Callers tell the three apart.
#pragma once

#include <string>

namespace zip {

enum class ZipFailure { None, Damaged, FileError, Misuse };

struct ZIP_ERROR {
    ZipFailure failure = ZipFailure::None;
    std::string strArchive; // the archive's path, for Damaged
    int nErrno = 0;         // for FileError
    std::string strText;    // a readable description of either

    explicit operator bool() const { return failure != ZipFailure::None; }
};

} // namespace zip
