// Registering an old player's library, the way the system did it for a player older than
// the skin needs: load the library, call its "DllRegisterServer", unload it.
#pragma once

#include <string>

namespace platform {

enum class RegisterResult { Registered, CannotLoad, NoEntryPoint };

// The entry point's own result is not looked at.
RegisterResult RegisterPlayerLibrary(const std::string& path);

} // namespace platform
