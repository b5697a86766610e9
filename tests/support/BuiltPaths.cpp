/*
 * Finds a name in the g_builtPaths table, which ends at a null name, and returns its path,
 * throwing when the name is not listed.
 */
#include "support/BuiltPaths.h"

#include <stdexcept>

namespace testsupport {

std::string BuiltPath(const char* name) {
    for (const BUILT_PATH* entry = g_builtPaths; entry->szName; ++entry)
        if (std::string(entry->szName) == name)
            return entry->szPath;
    throw std::runtime_error(std::string(name) + " is not among the test's USES in CMake");
}

} // namespace testsupport
