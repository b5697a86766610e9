/*
 * Builds the names of patch files and package archive volumes, and deletes those files from the
 * base directory. Each delete joins BaseDirectory() with a name from GetPatchFileName or
 * VrkArchiveFileName and unlinks it. The revision-plan deletes share one helper that walks the
 * plan and tests each entry with a predicate. unlink results are not checked, so a file that is
 * already gone is passed over.
 */
#include "updater/PatchFiles.h"

#include <unistd.h>

#include <cstdio>

#include "updater/BaseDirectory.h"

namespace {

template <typename Wanted> void DeletePatchFiles(const RevisionPlan& plan, Wanted wanted) {
    for (const REVISION_ENTRY& entry : plan)
        if (wanted(entry))
            unlink((BaseDirectory() + GetPatchFileName(entry)).c_str());
}

} // namespace

std::string GetPatchFileName(const REVISION_ENTRY& entry) {
    char name[64];
    // A whole entry is one archive: revision 120 gives 120.zip. A volume of a split revision gives
    // 120.z03 for volume 3, with %02d padding single digits.
    if (entry.whole)
        std::snprintf(name, sizeof name, "%d.zip", static_cast<int32_t>(entry.revision));
    else
        std::snprintf(name, sizeof name, "%d.z%02d", static_cast<int32_t>(entry.revision),
                      static_cast<int32_t>(entry.volume));
    return name;
}

std::string VrkArchiveFileName(const std::string& name, int32_t volume) {
    if (volume == 0)
        return name + ".zip";
    char extension[32];
    std::snprintf(extension, sizeof extension, ".z%02d", volume);
    return name + extension;
}

void DeletePatchFilesOfRevision(const RevisionPlan& plan, uint32_t revision) {
    DeletePatchFiles(plan, [&](const REVISION_ENTRY& e) { return e.revision == revision; });
}

void DeletePatchFilesUpTo(const RevisionPlan& plan, uint32_t revision) {
    DeletePatchFiles(plan, [&](const REVISION_ENTRY& e) { return e.revision <= revision; });
}

void DeleteAllPatchFiles(const RevisionPlan& plan) {
    DeletePatchFiles(plan, [](const REVISION_ENTRY&) { return true; });
}

void DeleteVrkArchiveFiles(const std::string& name, const VRK_FILE_ENTRY& entry) {
    unlink((BaseDirectory() + VrkArchiveFileName(name, 0)).c_str());
    // The .zip is removed in every case; a split archive also loses volumes 1 through lastVolume,
    // for example .z01 to .z04 when lastVolume is 4.
    if (!entry.whole)
        for (int32_t volume = 1; volume <= entry.lastVolume; ++volume)
            unlink((BaseDirectory() + VrkArchiveFileName(name, volume)).c_str());
}
