// Package archives for tests, made and read with the kit.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Entries in order: plain name and content; a name ending in "/" makes a directory entry.
using PackageEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a package archive; throws when the kit fails.
void WritePackage(const std::string& path, const PackageEntries& entries);

// Every entry's plain name and content, in archive order (directories left out).
PackageEntries ReadPackage(const std::string& path);

// The current copy of every name.
std::map<std::string, std::string> CurrentCopies(const std::string& path);

} // namespace testsupport
