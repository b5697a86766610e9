// Library code a process ran while it started and never runs again need not stay in its
// memory: its pages can be let go and, should they run after all, come back from the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Lets go of the executable pages of every library mapped in this process whose path contains
// one of the fragments. Only mappings that hold nothing but the file's own bytes are touched
// (a page the process changed would be lost). Returns the bytes let go.
size_t ReleaseCodeOf(const std::vector<std::string>& fragments);

} // namespace platform
