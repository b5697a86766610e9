#include "updater/transfer/ServerLists.h"

#include <algorithm>
#include <optional>

#include "kvo/TextEdit.h"
#include "kvo/TextNumber.h"
#include "platform/Clock.h"
#include "platform/TextFile.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Revision.h"

namespace {

// A split archive is numbered with the 16-bit disk numbers of the ZIP format, so no range
// can name more volumes; a larger one is a broken list, not a plan of billions of files.
constexpr int64_t kMostVolumes = 65535;

bool Contains(const std::string& line, const char* part) {
    return line.find(part) != std::string::npos;
}

// The part before the first ".".
std::string RevisionText(const std::string& line) {
    return line.substr(0, line.find('.'));
}

// "first" and "last" of a range such as ".z01_z03": the pieces between "z", "_" and ".";
// exactly two, with first < last. nullopt otherwise.
std::optional<std::pair<int32_t, int32_t>> VolumeRange(const std::string& rest) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : rest + ".") {
        if (c == 'z' || c == '_' || c == '.') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (pieces.size() != 2)
        return std::nullopt;
    int32_t first = AtoI(pieces[0]);
    int32_t last = AtoI(pieces[1]);
    if (first >= last || int64_t{last} - first >= kMostVolumes)
        return std::nullopt;
    return std::make_pair(first, last);
}

// The file-name part of a path: no folder, no last extension.
std::string FileTitle(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Reads the list's lines and hands each to parseLine, yielding the processor and looking
// at the stop request before the first line and after every line.
template <typename ParseLine>
bool ParseListFile(const std::string& fileName, CThread& worker, ParseLine parseLine) {
    std::optional<std::string> text =
        platform::ReadWholeFile(BaseDirectory() + fileName, kLargestListFile);
    if (!text)
        return false;
    platform::SleepMilliseconds(0);
    if (worker.StopRequested())
        return false;
    size_t start = 0;
    while (start < text->size()) {
        size_t lf = text->find('\n', start);
        size_t end = lf == std::string::npos ? text->size() : lf;
        std::string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!parseLine(line))
            return false;
        platform::SleepMilliseconds(0);
        if (worker.StopRequested())
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool RevisionEntryBefore(const REVISION_ENTRY& a, const REVISION_ENTRY& b) {
    if (a.revision != b.revision)
        return a.revision < b.revision;
    if (!a.whole && b.whole)
        return true;
    return !a.whole && !b.whole && a.volume < b.volume;
}

bool ParseRevisionLine(int32_t installedRevision, const std::string& line, RevisionPlan& plan) {
    if (line.empty())
        return true;
    if (!Contains(line, ".z"))
        return false;
    const std::string revisionText = RevisionText(line);
    const uint32_t revision = static_cast<uint32_t>(AtoI(revisionText));
    if (revision <= static_cast<uint32_t>(installedRevision))
        return true;
    if (Contains(line, ".zip")) {
        if (plan.size() >= kLargestPlan)
            return false;
        plan.push_back({true, revision, 0});
        return true;
    }
    // The revision text goes only where it starts the line, so that "12.z01_z12" keeps the
    // 12 of its last volume.
    std::optional<std::pair<int32_t, int32_t>> range =
        VolumeRange(line.substr(revisionText.size()));
    if (!range || int64_t{range->second} - range->first + 1 >
                      static_cast<int64_t>(kLargestPlan - plan.size()))
        return false;
    for (int64_t volume = range->first; volume <= range->second; ++volume)
        plan.push_back({false, revision, static_cast<uint32_t>(volume)});
    return true;
}

bool ParseVrkFileLine(const std::string& line, VrkFileMap& map) {
    if (line.empty())
        return true;
    const std::string name = FileTitle(line);
    if (!Contains(line, ".z")) {
        if (map.count(kVrkRevisionKey))
            return false;
        map[kVrkRevisionKey] = {true, AtoI(name), 0};
        return true;
    }
    const std::string revisionText = RevisionText(line);
    const int32_t revision = AtoI(revisionText);
    if (Contains(line, ".zip")) {
        map.emplace(name, VRK_FILE_ENTRY{true, revision, 0});
        return true;
    }
    std::optional<std::pair<int32_t, int32_t>> range =
        VolumeRange(kvo::RemoveAll(line, revisionText));
    if (!range)
        return false;
    map[name] = {false, revision, range->second};
    return true;
}

bool ParseRevisionList(const std::string& fileName, RevisionPlan& plan, CThread& worker) {
    const int32_t installed = ReadInstalledRevision();
    bool parsed = ParseListFile(fileName, worker, [&](const std::string& line) {
        return ParseRevisionLine(installed, line, plan);
    });
    if (parsed)
        std::sort(plan.begin(), plan.end(), RevisionEntryBefore);
    return parsed;
}

bool ParseVrkFileList(const std::string& fileName, VrkFileMap& map, CThread& worker) {
    return ParseListFile(fileName, worker,
                         [&](const std::string& line) { return ParseVrkFileLine(line, map); });
}
