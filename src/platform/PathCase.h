// Names on a case-sensitive file system, for a design that assumes case-insensitive ones.
#pragma once

#include <string>

namespace platform {

// The path below folder that a relative path (with "/") means: each component that exists
// in another letter case takes the case it has on disk; from the first component that does
// not exist on, the given case stays. Returns the relative path resolved.
std::string ResolveCase(const std::string& folder, const std::string& relative);

} // namespace platform
