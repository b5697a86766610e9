// The single-instance lock: an exclusive lock on a per-user lock file named from a hash of
// the lock's name, held for the life of the process; and the lock of a folder (the
// installation), which every process that works on it takes.
#pragma once

#include <string>

namespace platform {

enum class LockResult {
    Acquired,      // this process holds the lock now
    HeldElsewhere, // another process holds it
    Failed,        // the lock file cannot be created or locked
};

// Takes the named lock without waiting. Once acquired, the lock stays until the process
// ends; there is no release.
LockResult AcquireInstanceLock(const std::string& name);

// The lock file that stands for the name, "veltrane-<uid>-<hash>.lock", in a folder only the
// user can write: $XDG_RUNTIME_DIR when it is the user's own with mode 0700, else
// "${XDG_CONFIG_HOME:-~/.config}/veltrane" (made 0700 when missing). Empty when neither is
// the user's own.
std::string InstanceLockPath(const std::string& name);

// Takes an exclusive lock on the folder itself (no file is made in it) without waiting; the
// descriptor is closed on exec, so started programs inherit nothing. Held until the process
// ends.
LockResult AcquireFolderLock(const std::string& folder);

} // namespace platform
