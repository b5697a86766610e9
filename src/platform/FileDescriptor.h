// Small helpers over raw file descriptors, shared by the platform's files.
#pragma once

#include <string_view>

namespace platform {

// Writes all of the text, going on after interruptions and short writes. False on an
// error, with errno telling which.
bool WriteAll(int fd, std::string_view text);

} // namespace platform
