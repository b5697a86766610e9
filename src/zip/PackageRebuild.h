// Rebuilding a package archive without its superseded copies.
#pragma once

#include <functional>
#include <string>

#include "zip/ZipArchive.h"
#include "zip/ZipError.h"

namespace zip {

struct REBUILD_HOOKS {
    // Told the bytes the rebuilt package takes at most (RebuiltSize), before it is made.
    std::function<void(uint64_t bytes)> beforeWriting;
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

// The bytes at most that RebuildPackage writes for the open package: every current copy's
// stored bytes with the largest headers the kit writes for it, and the end records.
uint64_t RebuiltSize(const CZipArchive& package);

} // namespace zip
