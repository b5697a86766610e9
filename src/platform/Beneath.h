// Reaching files below a folder without ever leaving it. Every write of an update goes
// through here from an open descriptor of the installation, so that no name an archive holds
// and no symbolic link the installation has can lead a write outside it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Opens relative ("/" separators) below the folder rootFd without leaving it: an absolute
// name, a ".." that climbs out and a symbolic link leading outside are refused; a link that
// stays inside is followed. Uses the kernel's RESOLVE_BENEATH where it has it, else
// OpenBeneathByWalk. "" means the folder itself. Returns the descriptor, or -1 with errno
// (EXDEV or ELOOP when the path would leave).
int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode = 0);

// The same without RESOLVE_BENEATH: a walk component by component that follows no symbolic
// link at all (and accepts no ".."). Chosen by OpenBeneath on kernels without it.
int OpenBeneathByWalk(int rootFd, const std::string& relative, int flags, mode_t mode = 0);

// Whether OpenBeneath may use RESOLVE_BENEATH (the default) or always walks. Tests run the
// writes of an update both ways; the program leaves the choice to the kernel.
void UseResolveBeneath(bool use);

// Opens the folder relative below rootFd for reading; with create, the folders that are
// missing are made, mode 0755. -1 with errno.
int OpenFolderBeneath(int rootFd, const std::string& relative, bool create);

// The path, up to and including it, of the first symbolic link in relative that leads
// outside rootFd; empty when none does (a missing component ends the search).
std::string LeavingLink(int rootFd, const std::string& relative);

// Puts the file from in the place of the file to (both relative below rootFd, never leaving
// it) with one rename; from takes to's permission bits first. False with errno.
bool ReplaceBeneath(int rootFd, const std::string& from, const std::string& to);

// The parent folder of a relative path ("" for a name without "/") and its last component.
std::string ParentOf(const std::string& relative);
std::string LastComponent(const std::string& relative);

} // namespace platform
