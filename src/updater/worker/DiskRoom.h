// Room on the disk before large writes: work that would not fit is never begun, since a disk
// filled to the last byte leaves the whole system short.
#pragma once

#include <cstdint>
#include <string>

// The room an update leaves free on a file system beyond what it writes there.
inline constexpr uint64_t kSpaceMargin = 1 << 20;

// Ends the process with the system error report for ENOSPC ("<where> failed with error 28")
// unless the file system of the folder has room for bytes more (and kSpaceMargin), counting
// the bytes freed first. A file system whose free room cannot be told passes.
void EnsureRoom(const std::string& folder, uint64_t bytes, const std::string& where,
                uint64_t freed = 0);
