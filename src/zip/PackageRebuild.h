// Rebuilding a package archive without its superseded copies.
#pragma once

#include <functional>
#include <string>

#include "zip/ZipError.h"

namespace zip {

struct REBUILD_HOOKS {
    // Told before each file entry: entries handled so far, entries in all, its plain name.
    std::function<void(uint32_t done, uint32_t total, const std::string& plainName)> onEntry;
    // Asked before every chunk; true stops the rebuild.
    std::function<bool()> stop;
};

// Writes to rebuiltPath a package holding the current copy of every plain name of the
// package (the highest index wins; names compare byte for byte), walking from the last
// entry to the first. Current copies are copied as they are (their content checked on the
// side); superseded ones are read through to check them and dropped; directories go. On
// failure or a stop the package is untouched and the rebuilt file stays as far as it got.
bool RebuildPackage(const std::string& packagePath, const std::string& rebuiltPath,
                    const REBUILD_HOOKS& hooks, ZIP_ERROR& error);

} // namespace zip
