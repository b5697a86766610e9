// The base directory: the updater's own folder, with "/" as separator and a trailing "/".
// The root of every local path; fixed once at start-up, read-only afterwards.
#pragma once

#include <string>

const std::string& BaseDirectory();

// Fixes the base directory as the folder of the running program and makes it the working
// directory (whether that succeeds is not tested: every path is built from the base anyway).
void FixBaseDirectory();

// Fixes the base directory to a given folder ending in "/" (tests drive the engine in a
// temporary folder this way).
void SetBaseDirectory(std::string directory);
