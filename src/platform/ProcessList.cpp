/*
 * Lists /proc, keeps the entries whose names are all digits, and reads each process's program name
 * from its exe link or, failing that, from its command line, then lowers the case before adding
 * it. A process that ends between the listing and the read gives an empty name and is skipped.
 */
#include "platform/ProcessList.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/FileDescriptor.h"
#include "platform/FolderListing.h"

namespace platform {
namespace {

std::string BaseName(std::string path) {
    // When a running program file has been replaced or removed, its exe link reads with "
    // (deleted)" appended; the suffix is cut so the file's own name remains. The > keeps a path
    // that is nothing but the suffix.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program file's name: from the exe link, or, where that cannot be read (another
// user's process), from the first word of its command line.
std::string ProgramName(const std::string& pid) {
    const std::string proc = "/proc/" + pid;
    char target[4096];
    // readlink does not terminate its output, so the returned length n builds the string; one byte
    // of the buffer is held back.
    ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0)
        return BaseName(std::string(target, static_cast<size_t>(n)));
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    std::string first;
    // Arguments in cmdline are separated by NUL bytes, so reading up to the first one gives the
    // first word; a file that cannot be read leaves it empty.
    std::getline(cmdline, first, '\0');
    return BaseName(first);
}

bool IsProcessId(const char* name) {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

} // namespace

std::vector<std::string> RunningProgramNames() {
    std::vector<std::string> names;
    const CFileDescriptor procFd(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Both are built before either is checked: if open failed, the listing gets -1 and fails too,
    // and the descriptor is closed on return.
    CFolderListing proc(procFd.Get());
    if (!procFd || !proc)
        return names;
    while (const dirent* entry = proc.Next()) {
        if (!IsProcessId(entry->d_name))
            continue;
        std::string name = ProgramName(entry->d_name);
        if (name.empty())
            continue;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace platform
