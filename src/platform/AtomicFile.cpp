/*
 * Writes "<path>.temp", flushes it, renames it over the path, then flushes the folder so the
 * rename itself survives a crash. Any failure removes the temporary file and reports the stage
 * with its errno.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/FileDescriptor.h"

namespace platform {
namespace {

// Makes the rename itself durable; a folder that cannot be flushed changes nothing.
void FlushFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

REPLACE_RESULT Failed(ReplaceStage stage, int error) {
    return REPLACE_RESULT{stage, error};
}

} // namespace

REPLACE_RESULT ReplaceFileContent(const std::string& path, std::string_view content) {
    const std::string temp = path + ".temp";
    // O_NOFOLLOW refuses a symbolic link lying at the temporary name.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Failed(ReplaceStage::Open, errno);
    bool written = WriteAll(fd, content) && fsync(fd) == 0;
    // errno is kept before close so a successful close cannot hide why writing failed; a failing
    // close is reported only when writing had succeeded.
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temp.c_str());
        return Failed(ReplaceStage::Write, error);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        unlink(temp.c_str());
        return Failed(ReplaceStage::Rename, error);
    }
    FlushFolderOf(path);
    return {};
}

} // namespace platform
