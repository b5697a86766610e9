/*
 * Builds the names of patch files and full package copies, and deletes them from the base
 * directory together with their fetched signature files. The targeted deletions walk a revision
 * plan and choose entries with a predicate. DeleteStalePatchFiles instead scans the base
 * directory: it removes every leftover signature, plus each ".zip" or ".z<digits>" file whose
 * title is a revision at or below the installed one or matches an installed package's title.
 * Errors from unlink and from directory iteration are ignored throughout.
 */
#include "updater/transfer/PatchFiles.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include "updater/state/BaseDirectory.h"
#include "updater/transfer/PublisherTrust.h"
#include "zip/VolumeNames.h"

namespace {

namespace fs = std::filesystem;

bool AllDigits(const std::string& text) {
    // An empty string is not all digits. Masking with 0xff keeps a negative char out of isdigit's
    // invalid range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c & 0xff); });
}

// The title of a patch file or full copy name: what stands before ".zip" or ".z<digits>".
std::optional<std::string> ArchiveTitle(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A leading dot is rejected so that ".zip" yields no empty title.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    // "12.zip" and "12.Z03" give "12". "12.z" is rejected because the extension needs a digit
    // after the z, and "12.zx1" is rejected because "x1" is not all digits.
    const bool patchFile = strcasecmp(extension.c_str(), "zip") == 0 ||
                           (extension.size() > 1 && (extension[0] == 'z' || extension[0] == 'Z') &&
                            AllDigits(extension.substr(1)));
    return patchFile ? std::optional<std::string>(name.substr(0, dot)) : std::nullopt;
}

// The titles of the installed package archives, in lower case.
std::set<std::string> PackageTitles() {
    std::set<std::string> titles;
    std::error_code error;
    // With the error_code form, a missing or unreadable directory yields no titles instead of
    // throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(InstalledPath("vx"), error)) {
        std::string name = entry.path().filename().string();
        // Only names longer than ".vrk" itself count, so a bare ".vrk" adds no empty title.
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".vrk") == 0) {
            name.resize(name.size() - 4);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            titles.insert(name);
        }
    }
    return titles;
}

bool IsStale(const std::string& title, uint32_t installedRevision,
             const std::set<std::string>& packageTitles) {
    // Revisions are 32-bit numbers: more digits name none.
    if (AllDigits(title) && title.size() <= 10)
        return std::stoull(title) <= installedRevision;
    std::string lower = title;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return packageTitles.count(lower) != 0;
}

// A file of the base directory and the signature fetched beside it go together.
void DeleteWithSignature(const std::string& name) {
    // Return values are ignored, so a file or signature that is already gone is not an error.
    unlink((BaseDirectory() + name).c_str());
    unlink((BaseDirectory() + SignatureName(name)).c_str());
}

template <typename Wanted> void DeletePatchFiles(const RevisionPlan& plan, Wanted wanted) {
    for (const REVISION_ENTRY& entry : plan)
        if (wanted(entry))
            DeleteWithSignature(GetPatchFileName(entry));
}

} // namespace

std::string GetPatchFileName(const REVISION_ENTRY& entry) {
    const std::string title = std::to_string(static_cast<int32_t>(entry.revision));
    // Whole entries get "<revision>.zip"; a volume's name comes from zip::VolumeFileName.
    return entry.whole ? title + ".zip"
                       : zip::VolumeFileName(title, static_cast<int32_t>(entry.volume));
}

std::string VrkArchiveFileName(const std::string& name, int32_t volume) {
    return volume == 0 ? name + ".zip" : zip::VolumeFileName(name, volume);
}

void DeletePatchFilesOfRevision(const RevisionPlan& plan, uint32_t revision) {
    DeletePatchFiles(plan, [&](const REVISION_ENTRY& e) { return e.revision == revision; });
}

void DeletePatchFilesUpTo(const RevisionPlan& plan, uint32_t revision) {
    // The comparison is inclusive, so the named revision's files go too.
    DeletePatchFiles(plan, [&](const REVISION_ENTRY& e) { return e.revision <= revision; });
}

void DeleteAllPatchFiles(const RevisionPlan& plan) {
    DeletePatchFiles(plan, [](const REVISION_ENTRY&) { return true; });
}

void DeleteVrkArchiveFiles(const std::string& name, const VRK_FILE_ENTRY& entry) {
    // Volume 0 is always deleted. Volumes 1 to lastVolume follow only when the entry is not whole,
    // and a lastVolume of 0 or less adds none.
    DeleteWithSignature(VrkArchiveFileName(name, 0));
    if (!entry.whole)
        for (int32_t volume = 1; volume <= entry.lastVolume; ++volume)
            DeleteWithSignature(VrkArchiveFileName(name, volume));
}

void DeleteStalePatchFiles(uint32_t installedRevision) {
    const std::set<std::string> packageTitles = PackageTitles();
    std::error_code error;
    // Only the base directory itself is scanned, not its subdirectories.
    for (const fs::directory_entry& entry : fs::directory_iterator(BaseDirectory(), error)) {
        const std::string name = entry.path().filename().string();
        // A signature lives only while its file is checked: any one here was left by a stop.
        if (name.ends_with(SignatureName("")) && entry.is_regular_file(error)) {
            unlink(entry.path().c_str());
            continue;
        }
        const std::optional<std::string> title = ArchiveTitle(name);
        // The regular-file test keeps directories named like archives from being unlinked.
        if (title && entry.is_regular_file(error) &&
            IsStale(*title, installedRevision, packageTitles))
            unlink(entry.path().c_str());
    }
}
