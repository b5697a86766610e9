// The installation's names, stored with "\" and meant without regard to case, on a
// case-sensitive file system with "/".
#pragma once

#include <string>

namespace platform {

// The entry of an open folder that a name means: the name itself when it exists, else an
// entry that differs from it only in letter case; empty when there is none.
std::string EntryInFolder(int folderFd, const std::string& name);

// The path below folder that a relative path (with "/") means: each component that exists
// in another letter case takes the case it has on disk; from the first component that does
// not exist on, the given case stays. Returns the relative path resolved.
std::string ResolveCase(const std::string& folder, const std::string& relative);

// A name as the installation stores it ("\" between components) as a path of this system.
std::string ForwardSlashes(std::string name);

} // namespace platform
