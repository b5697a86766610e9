// Content for tests that nothing compresses much: reproducible from the seed.
#pragma once

#include <random>
#include <string>

namespace testsupport {

inline std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace testsupport
