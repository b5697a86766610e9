// The base directory: the updater's own folder, with "/" as separator and a trailing "/".
// The root of every local path; fixed once at start-up, read-only afterwards.
#pragma once

#include <string>

#include "platform/FileDescriptor.h"

const std::string& BaseDirectory();

// Fixes the base directory as the folder of the running program and makes it the working
// directory (whether that succeeds is not tested: every path is built from the base anyway).
void FixBaseDirectory();

// Fixes the base directory to a given folder ending in "/" (tests drive the engine in a
// temporary folder this way).
void SetBaseDirectory(std::string directory);

// The path of the file system that a path relative to the base directory ("\" or "/")
// means: each existing component matched without regard to case, as the installation's
// names always were; from the first missing component on, the given case stays. The one
// resolution every relative path of the installation goes through.
std::string InstalledPath(const std::string& relative);

// The same, relative to the base directory, with "/".
std::string ResolveInstalledName(const std::string& relative);

// The base directory, opened: the descriptor every write of an update is reached from
// (platform/Beneath.h). Invalid with errno when it cannot be opened.
platform::CFileDescriptor OpenBaseDirectory();

// Puts everything written below the base directory on disk (one flush of its file system).
// False with errno.
bool FlushInstallation();
