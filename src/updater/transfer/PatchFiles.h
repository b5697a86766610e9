// The names of patch files and full package copies on the server and in the base
// directory, and their removal once they are no longer needed.
#pragma once

#include <string>

#include "updater/transfer/ServerLists.h"

// "<revision>.zip" for a whole entry, "<revision>.zNN" for a volume (zip/VolumeNames.h).
std::string GetPatchFileName(const REVISION_ENTRY& entry);

// "<name>.zip", or "<name>.zNN" for volume > 0.
std::string VrkArchiveFileName(const std::string& name, int32_t volume);

// Delete the local patch files of the entries named, each with a signature fetched beside
// it; a missing file is no error.
void DeletePatchFilesOfRevision(const RevisionPlan& plan, uint32_t revision);
void DeletePatchFilesUpTo(const RevisionPlan& plan, uint32_t revision);
void DeleteAllPatchFiles(const RevisionPlan& plan);
void DeleteVrkArchiveFiles(const std::string& name, const VRK_FILE_ENTRY& entry);

// Deletes what a stop between recording a revision and deleting its files left in the base
// directory itself: patch files ("N.zip", "N.z" and digits) of revisions at or below the
// installed one, and full copies of installed package archives ("<title>.zip",
// "<title>.z" and digits, the title matched without regard to case), and every fetched
// signature ("<file>.minisig"). Patch files of newer revisions (prepared downloads) stay.
void DeleteStalePatchFiles(uint32_t installedRevision);
