// Per-user folders of the desktop.
#pragma once

#include <string>

namespace platform {

// "${XDG_CONFIG_HOME:-~/.config}", without a trailing "/"; empty when no home is known.
std::string UserConfigDirectory();

} // namespace platform
