// libsodium, initialised once before its first use (thread-safe; the library must be ready
// before any of its functions is called).
#pragma once

#include <sodium.h>

#include <cstdlib>

namespace sign {

inline void UseSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        std::abort(); // no usable random source: nothing can be signed or checked
}

} // namespace sign
