// The single-instance lock: an exclusive lock on a per-user lock file named from a hash of
// the lock's name, held for the life of the process.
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

// The lock file that stands for the name: "${XDG_RUNTIME_DIR:-/tmp}/veltrane-<uid>-<hash>.lock".
std::string InstanceLockPath(const std::string& name);

} // namespace platform
