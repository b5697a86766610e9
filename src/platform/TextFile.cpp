/*
 * Reads a file whole into memory, checking a size bound both before and during the read, and
 * builds on that a reader that joins the lines after dropping their LF or CRLF terminators.
 */
#include "platform/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t largest) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> content;
    // The size is checked before reading, so an oversized file is refused without reading any of
    // it; a folder is refused at the same point.
    if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) <= largest) {
        content.emplace();
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // A read error discards what was read so far, and the break below ends the loop; n ==
            // 0 is the end of the file.
            if (n < 0)
                content.reset();
            if (n <= 0)
                break;
            content->append(buffer, static_cast<size_t>(n));
            // A file that grew while it was read.
            if (content->size() > largest) {
                content.reset();
                break;
            }
        }
    }
    close(fd);
    return content;
}

std::optional<std::string> ReadJoinedLines(const std::string& path) {
    std::optional<std::string> content = ReadWholeFile(path);
    if (!content)
        return std::nullopt;
    std::string joined;
    joined.reserve(content->size());
    size_t start = 0;
    while (start < content->size()) {
        size_t lf = content->find('\n', start);
        if (lf == std::string::npos) {
            joined.append(*content, start);
            break;
        }
        // Only one CR directly before the LF is dropped: "a\r\r\nb" gives "a\rb". A CR anywhere
        // else stays, and a last line without an LF is kept whole.
        size_t end = (lf > start && (*content)[lf - 1] == '\r') ? lf - 1 : lf;
        joined.append(*content, start, end - start);
        start = lf + 1;
    }
    return joined;
}

} // namespace platform
