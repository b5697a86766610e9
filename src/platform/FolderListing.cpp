/*
 * Opens a new descriptor for "." inside the given folder and wraps it in a directory stream, so
 * this listing's read position is its own; Next clears errno first so callers can tell the end
 * from an error.
 */
#include "platform/FolderListing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

CFolderListing::CFolderListing(int folderFd) : m_pListing(nullptr) {
    const int listingFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0)
        return;
    m_pListing = fdopendir(listingFd);
    if (!m_pListing) {
        // fdopendir failed, so the descriptor is still ours to close; errno is saved around close
        // so the caller sees fdopendir's error.
        const int error = errno;
        close(listingFd);
        errno = error;
    }
}

CFolderListing::~CFolderListing() {
    if (m_pListing)
        closedir(m_pListing);
}

const dirent* CFolderListing::Next() {
    errno = 0;
    return readdir(m_pListing);
}

} // namespace platform
