/*
 * Maps installation paths, meant without regard to case, onto the names actually on disk.
 * ResolveCase walks a relative path one component at a time, opening each parent folder and asking
 * EntryInFolder for the exact name or else a match that ignores case, found through a fresh
 * listing.
 */
#include "platform/PathCase.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FolderListing.h"

namespace platform {

std::string EntryInFolder(int folderFd, const std::string& name) {
    struct stat info {};
    // The exact name is tried first with a single fstatat, so the folder is listed only when that
    // name is missing; AT_SYMLINK_NOFOLLOW lets a dangling link count as present.
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    CFolderListing listing(folderFd);
    if (!listing)
        return "";
    while (const dirent* entry = listing.Next())
        if (strcasecmp(entry->d_name, name.c_str()) == 0)
            return entry->d_name;
    return "";
}

std::string ResolveCase(const std::string& folder, const std::string& relative) {
    // For example, folder "/a" gives base "/a/". An empty folder stays empty, so parents are
    // relative to the working directory, which is opened as ".".
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::string resolved;
    size_t start = 0;
    bool resolving = true;
    // The <= also handles the part after the last slash: "x/" gives components "x" and "", so the
    // trailing slash is kept. Empty components (from "//") are copied without any lookup.
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        std::string component = relative.substr(start, slash - start);
        if (resolving && !component.empty()) {
            const std::string parent = base + resolved;
            const int fd =
                open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const std::string found = fd >= 0 ? EntryInFolder(fd, component) : "";
            if (fd >= 0)
                close(fd);
            // Once a component is missing, nothing below it can be looked up, so every later
            // component keeps the given case.
            if (found.empty())
                resolving = false;
            else
                component = found;
        }
        resolved += component;
        if (slash < relative.size())
            resolved += '/';
        start = slash + 1;
    }
    return resolved;
}

std::string ForwardSlashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

} // namespace platform
