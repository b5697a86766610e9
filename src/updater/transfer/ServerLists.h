// The patch server's three lists and what they become: the main and the prepare plan (from
// "revisions_v2.txt" and "prepare_revision_v2.txt") and the package-file map (from
// "VRK_FOLDER/vrk_file_list.txt").
//
// Parsed on the worker thread, which may stop the parse between lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "updater/worker/Thread.h"

// One element of a plan: the archive "<revision>.zip" (whole) or one volume
// "<revision>.z<volume>" of a split archive.
struct REVISION_ENTRY {
    bool whole;
    uint32_t revision;
    uint32_t volume; // 0 for a whole entry

    bool operator==(const REVISION_ENTRY&) const = default;
};

// The full archive that replaces a broken package: one "<name>.zip", or that file plus the
// volumes 1 to lastVolume. Under the reserved key "vrk_revision": the revision of the
// package set the full archives hold.
struct VRK_FILE_ENTRY {
    bool whole;
    int32_t revision;
    int32_t lastVolume; // 0 for a whole archive

    bool operator==(const VRK_FILE_ENTRY&) const = default;
};

using RevisionPlan = std::vector<REVISION_ENTRY>;
using VrkFileMap = std::map<std::string, VRK_FILE_ENTRY>;

inline constexpr const char* kVrkRevisionKey = "vrk_revision";

// Bounds of what a server may make the updater hold: a list file longer than this is not read
// (its parse fails), and neither is a plan that would grow past this many entries (a line
// such as "1234.z01_z65534" stands for 65534). Real lists stay far below both.
inline constexpr uint64_t kLargestListFile = 1 << 20;
inline constexpr size_t kLargestPlan = 100000;

// Plan order: by revision; within a revision the volumes by number, then the whole entry.
bool RevisionEntryBefore(const REVISION_ENTRY& a, const REVISION_ENTRY& b);

// Adds what one line of a revision list says about revisions newer than the installed one.
// False when the line makes the whole list invalid.
bool ParseRevisionLine(int32_t installedRevision, const std::string& line, RevisionPlan& plan);

// Adds one line of the package-file list to the map; false when it makes the list invalid.
bool ParseVrkFileLine(const std::string& line, VrkFileMap& map);

// Parses a list in the base directory into the plan (appended to, then sorted), against the
// installed revision read now. False when the file cannot be read, a line is invalid or the
// worker is asked to stop; entries added before stay.
bool ParseRevisionList(const std::string& fileName, RevisionPlan& plan, CThread& worker);

// The same for the package-file list.
bool ParseVrkFileList(const std::string& fileName, VrkFileMap& map, CThread& worker);
