// The listing of an open folder.
#pragma once

#include <dirent.h>

namespace platform {

class CFolderListing {
public:
    // A listing with a position of its own: a duplicate of folderFd would share the position
    // of anything else reading the folder. Invalid with errno when it cannot be opened.
    explicit CFolderListing(int folderFd);
    ~CFolderListing();
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    explicit operator bool() const { return m_pListing != nullptr; }

    // The next entry ("." and ".." included); nullptr at the end (errno 0) or on an error
    // (errno set).
    const dirent* Next();

private:
    DIR* m_pListing;
};

} // namespace platform
