// Text files read the way the design reads them: line by line, terminators removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The whole content of a regular file; nullopt when it cannot be opened or read (a folder
// at the path counts as a file that cannot be opened).
// With largest, a file longer than that many bytes cannot be read either (outside input is
// never read whole beyond its format's bounds).
std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t largest = UINT64_MAX);

// Reads every line of a text file and joins them without separator; a line ends at LF,
// and a CR right before the LF belongs to the terminator (files edited on Windows).
// nullopt when the file cannot be opened or read.
std::optional<std::string> ReadJoinedLines(const std::string& path);

} // namespace platform
