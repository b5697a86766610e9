/*
 * Ends the process with ENOSPC unless free space plus the bytes freed covers the write and still
 * leaves the margin.
 */
#include "updater/worker/DiskRoom.h"

#include <cerrno>
#include <optional>

#include "platform/FileDescriptor.h"
#include "updater/worker/Notifier.h"

void EnsureRoom(const std::string& folder, uint64_t bytes, const std::string& where,
                uint64_t freed) {
    const std::optional<uint64_t> free = platform::FreeSpace(folder.empty() ? "." : folder);
    if (!free)
        return;
    const uint64_t room = *free + freed;
    // Subtraction happens only once bytes fits, so it cannot wrap.
    if (bytes > room || room - bytes < kSpaceMargin) {
        errno = ENOSPC;
        ReportSystemError(where);
    }
}
