/*
 * Opens paths below a root descriptor so that no lookup can leave it. OpenBeneath uses openat2
 * with RESOLVE_BENEATH until the kernel answers ENOSYS or EPERM. From then on the whole process
 * uses OpenBeneathByWalk, which opens one component at a time with O_NOFOLLOW. The folder,
 * link-search and replace helpers all go through OpenBeneath and so follow whichever way is in
 * use.
 */
#include "platform/Beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <linux/openat2.h>
#include <vector>

#include "platform/FileDescriptor.h"

namespace platform {
namespace {

std::atomic<bool> g_noResolveBeneath{false};

// Empty pieces are dropped, so "a//b/" gives "a" and "b"; the loop runs until start passes the
// end, so the piece after the last slash is taken too.
std::vector<std::string> Components(const std::string& relative) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        if (slash > start)
            components.push_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

std::string Join(const std::vector<std::string>& components, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i)
        path += (i ? "/" : "") + components[i];
    return path;
}

int OpenWithResolveBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 accepts a mode only with O_CREAT or O_TMPFILE, so it is zero otherwise.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string path = relative.empty() ? "." : relative;
    long fd;
    // The call is repeated for as long as the kernel answers EAGAIN.
    do
        fd = syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

} // namespace

int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
    // Once set, the flag stays set, so a single ENOSYS or EPERM makes every later call walk.
    if (!g_noResolveBeneath.load(std::memory_order_relaxed)) {
        const int fd = OpenWithResolveBeneath(rootFd, relative, flags, mode);
        // A kernel without openat2, or a sandbox that forbids it: the walk serves instead.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
        g_noResolveBeneath = true;
    }
    return OpenBeneathByWalk(rootFd, relative, flags, mode);
}

void UseResolveBeneath(bool use) {
    g_noResolveBeneath = !use;
}

int OpenBeneathByWalk(int rootFd, const std::string& relative, int flags, mode_t mode) {
    if (!relative.empty() && relative[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    std::vector<std::string> components = Components(relative);
    // "." components are dropped, while any "..", even one that would stay inside, is refused with
    // EXDEV.
    std::erase(components, ".");
    for (const std::string& component : components)
        if (component == "..") {
            errno = EXDEV;
            return -1;
        }
    // The root is duplicated, so stepping down with Reset closes only descriptors the walk opened,
    // never the caller's.
    CFileDescriptor folder(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!folder)
        return -1;
    if (components.empty())
        return openat(folder.Get(), ".", flags | O_CLOEXEC, mode);
    // Every component but the last must be a real folder; O_NOFOLLOW makes a link there fail.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        folder.Reset(openat(folder.Get(), components[i].c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return -1;
    }
    // O_PATH with O_NOFOLLOW would open a link itself: a link is refused before that.
    struct stat info {};
    const std::string& leaf = components.back();
    if (fstatat(folder.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    return openat(folder.Get(), leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenFolderBeneath(int rootFd, const std::string& relative, bool create) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY;
    int fd = OpenBeneath(rootFd, relative, kFlags);
    if (fd >= 0 || errno != ENOENT || !create)
        return fd;
    // Creation goes prefix by prefix: for "a/b/c" it opens or makes "a", then "a/b", then "a/b/c",
    // each made with mkdirat in the folder opened before it.
    const std::vector<std::string> components = Components(relative);
    CFileDescriptor folder(OpenBeneath(rootFd, "", kFlags));
    for (size_t i = 0; folder && i < components.size(); ++i) {
        const std::string path = Join(components, i + 1);
        CFileDescriptor next(OpenBeneath(rootFd, path, kFlags));
        if (!next && errno == ENOENT) {
            const char* name = components[i].c_str();
            // EEXIST is accepted, since the folder may appear between the failed open and mkdirat;
            // the open that follows decides.
            if (mkdirat(folder.Get(), name, 0755) != 0 && errno != EEXIST)
                return -1;
            next.Reset(OpenBeneath(rootFd, path, kFlags));
            // Exactly 0755, whatever the umask.
            if (next && fchmod(next.Get(), 0755) != 0)
                return -1;
        }
        folder = std::move(next);
    }
    return folder.Release();
}

std::string LeavingLink(int rootFd, const std::string& relative) {
    const std::vector<std::string> components = Components(relative);
    // Tries growing prefixes with O_PATH. For "a/b/c" it returns the first of "a", "a/b", "a/b/c"
    // that fails with EXDEV or ELOOP, and any other failure, such as ENOENT, ends the search with
    // an empty result. Under the walk a link is always met as the leaf of a prefix and refused
    // with ELOOP, so even a link pointing inside counts as leaving.
    for (size_t i = 1; i <= components.size(); ++i) {
        const std::string path = Join(components, i);
        CFileDescriptor fd(OpenBeneath(rootFd, path, O_PATH));
        if (fd)
            continue;
        if (errno == EXDEV || errno == ELOOP)
            return path;
        return "";
    }
    return "";
}

bool ReplaceBeneath(int rootFd, const std::string& from, const std::string& to) {
    CFileDescriptor fromFolder(OpenFolderBeneath(rootFd, ParentOf(from), false));
    CFileDescriptor toFolder(OpenFolderBeneath(rootFd, ParentOf(to), false));
    if (!fromFolder || !toFolder)
        return false;
    const std::string fromName = LastComponent(from);
    const std::string toName = LastComponent(to);
    struct stat replaced {};
    // The replaced file's permission bits pass to the new one only when the target is a regular
    // file; a missing target leaves from's bits unchanged.
    if (fstatat(toFolder.Get(), toName.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode) &&
        fchmodat(fromFolder.Get(), fromName.c_str(), replaced.st_mode & 0777, 0) != 0)
        return false;
    // renameat puts the new file in place in one step, so the name shows either the old file or
    // the new one.
    return renameat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str()) == 0;
}

// "a/b/c" gives "a/b" here and "c" from LastComponent; "c" gives "" and "c".
std::string ParentOf(const std::string& relative) {
    const size_t slash = relative.find_last_of('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::string LastComponent(const std::string& relative) {
    const size_t slash = relative.find_last_of('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

} // namespace platform
