// Putting a revision's patch archive into place, and a fresh full copy of a damaged package
// archive. Entry names are the kit's, with "\" as the design writes them; a name becomes a
// Linux path only at the file system, resolved against the installation without regard to
// case (a new file keeps the case it was given). Worker thread only.
#pragma once

#include <string>

#include "updater/ServerLists.h"
#include "updater/WorkerContext.h"

class CPatchExtractor {
public:
    CPatchExtractor(WORKER_CONTEXT& context, uint32_t pauseMs = 100);

    // Extracts the patch archive of a whole plan entry over the installation: the two main
    // package names first, then the rest in archive order; an existing package archive
    // receives its entry as "<package>.source" and merges it. Ordinary files are replaced
    // whole or not at all. An archive with an entry that would leave the installation is
    // refused before anything is written, as damaged (code 1), and so is an entry whose
    // checksum fails.
    bool ApplyPatchArchive(const REVISION_ENTRY& entry, APPLY_ERROR& error);

    // Puts the package archive named by error.strText back from its fresh copy
    // "<title>.zip" in the base directory.
    bool ExtractPackageZip(const APPLY_ERROR& error);

private:
    WORKER_CONTEXT& m_context;
    uint32_t m_nPauseMs;
};

// Drops the last component of the path equal to the folder name (without its "\"),
// compared without regard to case; separators become "\", and the trailing one goes when the
// path's final element has an extension.
void RemovePathComponent(std::string& path, const std::string& folderName);

// Whether a file or folder of that path exists; a failing look-up other than "not found"
// ends the process through ReportSystemError ("find <path>\n\n").
bool FileExists(const std::string& path);
