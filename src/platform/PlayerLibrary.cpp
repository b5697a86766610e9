/*
 * Loads a shared library with every symbol bound at once, calls its registration entry point if
 * the library has one, and unloads it again; every path closes the handle it opened.
 */
#include "platform/PlayerLibrary.h"

#include <dlfcn.h>

namespace platform {

RegisterResult RegisterPlayerLibrary(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return RegisterResult::CannotLoad;
    void* entry = dlsym(library, "DllRegisterServer");
    if (!entry) {
        dlclose(library);
        return RegisterResult::NoEntryPoint;
    }
    using EntryPoint = long (*)();
    reinterpret_cast<EntryPoint>(entry)();
    dlclose(library);
    return RegisterResult::Registered;
}

} // namespace platform
