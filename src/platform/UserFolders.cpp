#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

// Only an absolute XDG_CONFIG_HOME is used. A relative or empty one falls back to HOME and then to
// the password entry's home folder, and an empty value at either step counts as missing.
std::string UserConfigDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return config;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return (home && *home) ? std::string(home) + "/.config" : std::string();
}

} // namespace platform
