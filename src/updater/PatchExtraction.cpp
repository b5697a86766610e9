/*
 * Puts a revision's patch archive, or a fresh copy of a package archive, in place below the base
 * directory. Each entry name is lowered, joined to the working folder in "\" form, and stripped of
 * the archive's top folder by RemovePathComponent to give the installed target. FileExists on that
 * target chooses between plain extraction under the entry's own case and extraction beside the
 * existing file as ".source". OnDisk gives slashes and on-disk case before anything is written; a
 * stop request is honoured between entries.
 */
#include "updater/PatchExtraction.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/PathCase.h"
#include "platform/Process.h"
#include "updater/BaseDirectory.h"
#include "updater/Config.h"
#include "updater/PackageMerge.h"
#include "zip/ZipArchive.h"

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// After an erase the search resumes at the same position, so "12\12\a" minus "12\" gives "a"; the
// empty-part test keeps the loop from running forever.
std::string RemoveAll(std::string text, const std::string& part) {
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos;
         at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// The working folder: the base directory as the design writes it, with "\".
std::string WorkingFolder() {
    std::string folder = BaseDirectory();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
}

// A path of the design ("\" separators, below the base directory) as a path of the file
// system, its existing components in the case they have on disk.
std::string OnDisk(const std::string& designPath) {
    const std::string base = BaseDirectory();
    std::string path = Slashes(designPath);
    // A path outside the base keeps its case and only gets slashes; with base "/opt/app/",
    // "\opt\app\VX\a.txt" becomes "/opt/app/" plus ResolveCase of "VX/a.txt".
    if (path.rfind(base, 0) != 0)
        return path;
    return base + platform::ResolveCase(base, path.substr(base.size()));
}

// The kit's posts for an extraction the window follows: percent and bytes, every chunk.
zip::CZipArchive::ExtractProgress WindowProgress(CNotifier& notifier) {
    // The callback holds the notifier by reference, so it must not outlive it; a zero size divides
    // by 1 instead.
    return [&notifier](uint64_t written, uint64_t size) {
        notifier.PostDirect(WM_ITEM_PROGRESS,
                            static_cast<int64_t>(written * 100 / (size ? size : 1)), 0);
        notifier.PostDirect(WM_BYTE_COUNT, static_cast<int64_t>(written),
                            static_cast<int64_t>(size));
    };
}

// Extracts an entry to a file-system path below the base directory.
bool ExtractTo(zip::CZipArchive& archive, uint32_t index, const std::string& path,
               const zip::CZipArchive::ExtractProgress& progress) {
    // The path must start with the base directory; the library receives the base and the rest
    // separately.
    const std::string base = BaseDirectory();
    const std::string relative = path.substr(base.size());
    return archive.ExtractFile(index, base, true, &relative, progress);
}

bool AllNamesContained(const zip::CZipArchive& archive) {
    // Runs over every entry before extraction starts, so one escaping name stops the whole archive
    // with nothing written.
    for (uint32_t i = 0; i < archive.GetCount(); ++i)
        if (!zip::IsContainedName(archive.GetEntryName(i)))
            return false;
    return true;
}

// The patch archive's entries in the order they are put in place: the two main package
// archives first, then the rest, each group in archive order.
std::vector<uint32_t> ProcessingOrder(const zip::CZipArchive& archive) {
    std::vector<uint32_t> first, rest;
    for (uint32_t i = 0; i < archive.GetCount(); ++i) {
        const std::string name = archive.GetEntryName(i);
        const bool main = strcasecmp(name.c_str(), "vx\\dictionary.vrk") == 0 ||
                          strcasecmp(name.c_str(), "vx\\xml.vrk") == 0;
        (main ? first : rest).push_back(i);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

} // namespace

void RemovePathComponent(std::string& path, const std::string& folderName) {
    if (folderName.empty())
        return;
    // Example: path "\opt\app\12\readme.txt" with folder "12\" gives pieces opt, app, 12,
    // readme.txt; the last "12" goes, and since readme.txt has a dot the result is
    // "\opt\app\readme.txt".
    const std::string component = RemoveAll(folderName, "\\");
    const size_t last = path.find_last_of("\\/");
    const bool finalHasDot =
        path.find('.', last == std::string::npos ? 0 : last + 1) != std::string::npos;
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : Slashes(path) + "/") {
        if (c != '/') {
            piece.push_back(c);
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    // Searching from the end removes only the last matching component; with none, the path is only
    // rewritten with "\".
    for (size_t i = pieces.size(); i-- > 0;)
        if (strcasecmp(pieces[i].c_str(), component.c_str()) == 0) {
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    // A path from the root of the file system keeps its leading separator.
    const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
    path = rooted ? "\\" : "";
    for (const std::string& kept : pieces)
        path += kept + "\\";
    if (finalHasDot)
        while (!path.empty() && path.back() == '\\')
            path.pop_back();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow a final symbolic link, so a link counts as existing even when its
    // target is gone.
    if (lstat(Slashes(path).c_str(), &info) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    ReportSystemError("find " + path + "\n\n");
}

// pauseMs is the sleep, in milliseconds, after the status shown at the start of an archive.
CPatchExtractor::CPatchExtractor(WORKER_CONTEXT& context, uint32_t pauseMs)
    : m_context(context), m_nPauseMs(pauseMs) {}

bool CPatchExtractor::ApplyPatchArchive(const REVISION_ENTRY& entry, APPLY_ERROR& error) {
    // An entry without whole set is left alone and reported as success.
    if (!entry.whole)
        return true;
    const std::string revision = std::to_string(static_cast<int32_t>(entry.revision));
    CNotifier& notifier = m_context.notifier;
    notifier.SetStatus(Config(Cfg::Updating), revision);
    notifier.SetItemProgress(0, 0);
    platform::SleepMilliseconds(m_nPauseMs);

    // The archive is "<revision>.zip" in the base directory and its entries sit under a
    // "<revision>\" folder, which both the target and the extraction name drop.
    const std::string archiveName = revision + ".zip";
    const std::string prefix = revision + "\\";
    zip::CZipArchive archive;
    // Damaged archives report their name with code 1, file errors their text with code 0; any
    // other failure leaves error as it was.
    auto failed = [&] {
        const zip::ZIP_ERROR& failure = archive.LastError();
        if (failure.failure == zip::ZipFailure::Damaged)
            error = {failure.strArchive, 1};
        else if (failure.failure == zip::ZipFailure::FileError)
            error = {GetExceptionText(failure), 0};
        return false;
    };
    if (!archive.Open(BaseDirectory() + archiveName, zip::OpenMode::Read))
        return failed();
    if (!AllNamesContained(archive)) {
        error = {archive.Path(), 1};
        return false;
    }
    for (uint32_t index : ProcessingOrder(archive)) {
        if (m_context.worker.StopRequested())
            return false;
        const std::string name = archive.GetEntryName(index);
        // The lowered target serves only the existence and package tests; extractionName keeps the
        // entry's case for the file written.
        std::string target = WorkingFolder() + Lower(name);
        RemovePathComponent(target, prefix);
        const std::string extractionName = RemoveAll(name, prefix);
        if (!FileExists(target)) {
            if (!ExtractTo(archive, index, OnDisk(WorkingFolder() + extractionName), nullptr))
                return failed();
            continue;
        }
        const bool package = target.find(".vrk") != std::string::npos;
        const std::string resolvedTarget = OnDisk(target);
        notifier.SetStatus(archiveName + Config(Cfg::Extracting),
                           extractionName + (package ? ".source" : ""));
        const std::string path =
            package ? resolvedTarget + ".source" : OnDisk(WorkingFolder() + extractionName);
        if (!ExtractTo(archive, index, path, WindowProgress(notifier)))
            return failed();
        if (package && !MergePackageSource(m_context, resolvedTarget, archiveName, error))
            return false;
        m_context.flags.m_bMerging = false;
    }
    return true;
}

bool CPatchExtractor::ExtractPackageZip(const APPLY_ERROR& damaged) {
    // For "/opt/app/vx/xml.vrk" the title is "xml", the copy read is "xml.zip", and its entries go
    // below "vx\" without their "xml\" folder.
    const std::string title = std::filesystem::path(Slashes(damaged.strText)).stem().string();
    const std::string zipName = title + ".zip";
    CNotifier& notifier = m_context.notifier;
    notifier.SetStatus(Config(Cfg::Updating), zipName);
    notifier.SetItemProgress(0, 0);
    platform::SleepMilliseconds(m_nPauseMs);

    zip::CZipArchive archive;
    // Only file errors are shown in a message box; other failures just return false.
    auto failed = [&] {
        if (archive.LastError().failure == zip::ZipFailure::FileError)
            platform::ShowMessageBox(platform::ApplicationName(), archive.LastError().strText,
                                     platform::BoxIcon::Error);
        return false;
    };
    if (!archive.Open(BaseDirectory() + zipName, zip::OpenMode::Read))
        return failed();
    if (!AllNamesContained(archive))
        return false;
    const std::string prefix = title + "\\";
    const std::string folder = WorkingFolder() + "vx\\";
    for (uint32_t index = 0; index < archive.GetCount(); ++index) {
        if (m_context.worker.StopRequested())
            return false;
        const std::string stored = archive.GetEntryName(index);
        std::string target = folder + Lower(stored);
        RemovePathComponent(target, prefix);
        const std::string name = RemoveAll(stored, prefix);
        if (!FileExists(target)) {
            if (!ExtractTo(archive, index, OnDisk(folder + name), nullptr))
                return failed();
            continue;
        }
        notifier.SetStatus(zipName + Config(Cfg::Extracting), name);
        const std::string resolvedTarget = OnDisk(target);
        // The fresh copy arrives beside the damaged one and takes its place in one step.
        const std::string fresh = resolvedTarget + ".source";
        if (!ExtractTo(archive, index, fresh, WindowProgress(notifier)))
            return failed();
        // rename replaces the existing file in one step; both paths share a folder.
        std::rename(fresh.c_str(), resolvedTarget.c_str());
    }
    return true;
}
