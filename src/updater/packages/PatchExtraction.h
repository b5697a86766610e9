// Putting a revision's patch archive into place, and a fresh full copy of a damaged package
// archive. Entry names are the kit's, with "\" as the design writes them; a name becomes a
// Linux path only at the file system, resolved against the installation without regard to
// case (a new file keeps the case it was given). Every write is reached from an open
// descriptor of the base directory and never leaves it. Worker thread only.
#pragma once

#include <string>

#include "updater/packages/ApplyError.h"
#include "updater/transfer/ServerLists.h"
#include "updater/worker/WorkerContext.h"

class CPatchExtractor {
public:
    CPatchExtractor(WORKER_CONTEXT& context, uint32_t pauseMs = 100);

    // Extracts the patch archive of a whole plan entry over the installation: the two main
    // package names first, then the rest in archive order; an existing package archive
    // receives its entry as "<package>.source" and merges it. Ordinary files are replaced
    // whole or not at all. Before anything is written, every entry's final names are checked:
    // a name that is empty, absolute, climbing or holds a control byte makes the archive
    // damaged (code 1, the text names the archive), and so does an entry whose checksum
    // fails; a symbolic link of the installation that would lead an entry outside is a file
    // failure (code 0, the text names the link). Nothing is flushed here: the caller flushes
    // before it records the revision.
    bool ApplyPatchArchive(const REVISION_ENTRY& entry, APPLY_ERROR& error);

    // Puts the package archive named by error.strText back from its fresh copy
    // "<title>.zip" in the base directory, below "vx/"; a replaced package keeps its
    // permission bits. True only when every entry is in place and flushed to disk.
    bool ExtractPackageZip(const APPLY_ERROR& error);

private:
    WORKER_CONTEXT& m_context;
    uint32_t m_nPauseMs;
};

// Drops the last component of the (relative) path equal to the folder name (without its "\"),
// compared without regard to case; separators become "\", and the trailing one goes when the
// path's final element has an extension.
void RemovePathComponent(std::string& path, const std::string& folderName);

// Whether a file or folder of the path relative to the open base directory rootFd exists,
// its components matched without regard to case; a path ending in a separator asks for a
// folder. A failing look-up other than "not found" ends the process through
// ReportSystemError ("find <path>\n\n").
bool FileExists(int rootFd, const std::string& relative);
