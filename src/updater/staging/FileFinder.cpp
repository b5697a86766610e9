/*
 * Walks a folder tree through descriptors, each opened relative to its parent. Find opens the
 * root, and Walk has ListFolder hand files to OnFindFile as they are read and collect the
 * sub-folder names. Walk then opens, walks and closes each sub-folder before reporting it to
 * OnFindDirectory. m_nFolderFd is the folder whose entries the callbacks receive, so it is set
 * again after each descent.
 */
#include "updater/staging/FileFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FolderListing.h"
#include "updater/state/BaseDirectory.h"
#include "updater/worker/Notifier.h"

namespace {

bool IsSvn(const char* name) {
    return strcasecmp(name, ".svn") == 0;
}

bool IsDirectory(int folderFd, const dirent* entry) {
    // When the file system fills in d_type, that decides. DT_UNKNOWN falls back to a stat of the
    // entry itself, not of a link's target, so a link to a folder counts as a file.
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat info {};
    return fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

int OpenFolder(int parentFd, const char* name) {
    // O_NOFOLLOW makes opening a symbolic link fail rather than enter it.
    return openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

bool HasSuffix(const std::string& name, const char* suffix) {
    const size_t length = std::strlen(suffix);
    // Example: name "a.BACKUP" with suffix ".backup" gives length 7, so the compare starts at
    // offset 1 and matches without regard to case. A name shorter than the suffix is false before
    // any offset is taken.
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, suffix) == 0;
}

bool CFileFinder::Find(const std::string& folder) {
    int fd = OpenFolder(AT_FDCWD, folder.c_str());
    if (fd < 0)
        ReportSystemError("CFileFinder::Find()");
    bool result = Walk(fd);
    close(fd);
    return result;
}

void CFileFinder::WalkBaseDirectory(const char* where) {
    int fd = OpenFolder(AT_FDCWD, BaseDirectory().c_str());
    if (fd < 0)
        ReportSystemError(where);
    Walk(fd);
    close(fd);
}

bool CFileFinder::Walk(int folderFd) {
    std::vector<FIND_DATA> folders;
    if (!ListFolder(folderFd, folders))
        return false;
    for (const FIND_DATA& folder : folders) {
        int fd = OpenFolder(folderFd, folder.strName.c_str());
        if (fd < 0)
            ReportSystemError("CFileFinder::Find()");
        Walk(fd);
        close(fd);
        // The recursive walk left m_nFolderFd on the sub-folder's descriptor, which is now closed.
        // OnFindDirectory must see the parent, the folder the sub-folder's name is relative to.
        m_nFolderFd = folderFd;
        if (!OnFindDirectory(folder))
            return false;
    }
    return true;
}

// The listing is closed before the walk goes down: a deep tree holds one descriptor a level.
bool CFileFinder::ListFolder(int folderFd, std::vector<FIND_DATA>& folders) {
    platform::CFolderListing listing(folderFd);
    if (!listing)
        ReportSystemError("CFileFinder::Find()");
    // Only the sub-folders wait in memory; files are handled as they are listed.
    m_nFolderFd = folderFd;
    for (;;) {
        const dirent* entry = listing.Next();
        if (!entry) {
            // A null entry with errno set is a read error rather than the end of the listing.
            if (errno != 0)
                ReportSystemError("CFindFile::FindNextFile()");
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsSvn(name))
            continue;
        if (IsDirectory(folderFd, entry)) {
            folders.push_back({name, true});
            continue;
        }
        if (!OnFindFile({name, false}))
            return false;
    }
    return true;
}
