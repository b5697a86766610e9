#include "updater/packages/PatchExtraction.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "kvo/TextEdit.h"
#include "platform/Beneath.h"
#include "platform/Clock.h"
#include "platform/FileDescriptor.h"
#include "platform/MessageBox.h"
#include "platform/PathCase.h"
#include "platform/Process.h"
#include "updater/packages/PackageMerge.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "zip/ZipArchive.h"

namespace {

// Where the fresh copy of a package archive goes.
const std::string kGameFolder = "vx\\";

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The kit's posts for an extraction the window follows: percent and bytes, every chunk.
zip::CZipArchive::ExtractProgress WindowProgress(CNotifier& notifier) {
    return [&notifier](uint64_t written, uint64_t size) {
        notifier.PostDirect(WM_ITEM_PROGRESS,
                            static_cast<int64_t>(written * 100 / (size ? size : 1)), 0);
        notifier.PostDirect(WM_BYTE_COUNT, static_cast<int64_t>(written),
                            static_cast<int64_t>(size));
    };
}

// Where one entry goes. Both names are relative to the installation, with "\", and were
// checked after every rewrite.
struct ENTRY_PLACE {
    uint32_t nIndex;
    std::string strTarget;         // lower case, the prefix component removed: looked for
    std::string strExtractionName; // the stored name, every prefix removed: written
};

enum class PlaceCheck { Ok, BadName, LeavingLink };

// Finds the places of every entry of the archive before anything is written: the names
// below folder (empty or ending in "\") with the prefix removed. A name that is empty,
// absolute, climbing or holds a control byte is BadName; a symbolic link of the installation
// that would lead an entry outside is LeavingLink, named in link.
PlaceCheck PlaceEntries(const zip::CZipArchive& archive, const std::string& folder,
                        const std::string& prefix, int rootFd, std::vector<ENTRY_PLACE>& places,
                        std::string& link) {
    places.clear();
    for (uint32_t i = 0; i < archive.GetCount(); ++i) {
        const std::string stored = archive.GetEntryName(i);
        std::string target = folder + Lower(stored);
        RemovePathComponent(target, prefix);
        const std::string name = folder + kvo::RemoveAll(stored, prefix);
        // A folder entry of the prefix itself stands for the installation: nothing to make.
        if (archive.IsDirectory(i) && name.find_first_not_of("\\/") == std::string::npos)
            continue;
        if (!zip::IsContainedName(target) || !zip::IsContainedName(name))
            return PlaceCheck::BadName;
        places.push_back({i, target, name});
    }
    for (const ENTRY_PLACE& place : places)
        for (const std::string* name : {&place.strTarget, &place.strExtractionName}) {
            link = platform::LeavingLink(rootFd, ResolveInstalledName(*name));
            if (!link.empty())
                return PlaceCheck::LeavingLink;
        }
    return PlaceCheck::Ok;
}

// The places in the order they are put in place: the two main package archives first, then
// the rest, each group in archive order.
std::vector<ENTRY_PLACE> InProcessingOrder(const zip::CZipArchive& archive,
                                           std::vector<ENTRY_PLACE> places) {
    std::stable_partition(places.begin(), places.end(), [&](const ENTRY_PLACE& place) {
        const std::string name = archive.GetEntryName(place.nIndex);
        return strcasecmp(name.c_str(), "vx\\dictionary.vrk") == 0 ||
               strcasecmp(name.c_str(), "vx\\xml.vrk") == 0;
    });
    return places;
}

std::string LeavingLinkText(const std::string& link) {
    return "cannot write below " + BaseDirectory() + link +
           ": a symbolic link that leads outside the installation";
}

} // namespace

void RemovePathComponent(std::string& path, const std::string& folderName) {
    if (folderName.empty())
        return;
    const std::string component = kvo::RemoveAll(folderName, "\\");
    const size_t last = path.find_last_of("\\/");
    const bool finalHasDot =
        path.find('.', last == std::string::npos ? 0 : last + 1) != std::string::npos;
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : platform::ForwardSlashes(path) + "/") {
        if (c != '/') {
            piece.push_back(c);
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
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

bool FileExists(int rootFd, const std::string& relative) {
    std::string name = ResolveInstalledName(relative);
    // A trailing separator asks for a folder, as the look-up of such a path always did.
    const bool folderOnly = !name.empty() && name.back() == '/';
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    platform::CFileDescriptor parent(
        platform::OpenBeneath(rootFd, platform::ParentOf(name), O_PATH | O_DIRECTORY));
    struct stat info {};
    if (parent && fstatat(parent.Get(), platform::LastComponent(name).c_str(), &info,
                          name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW) == 0)
        return !folderOnly || S_ISDIR(info.st_mode);
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    ReportSystemError("find " + BaseDirectory() + platform::ForwardSlashes(relative) + "\n\n");
}

namespace {

// Puts every place in order: a folder entry only makes its folder, a file not there yet is
// written whole, and an installed one is handed to replace. False at a stop, when an entry
// cannot be written (failed tells why) or when replace fails.
template <typename Failed, typename Replace>
bool PutInPlace(CThread& worker, zip::CZipArchive& archive, int rootFd,
                const std::vector<ENTRY_PLACE>& places, Failed failed, Replace replace) {
    for (const ENTRY_PLACE& place : places) {
        if (worker.StopRequested())
            return false;
        if (archive.IsDirectory(place.nIndex) || !FileExists(rootFd, place.strTarget)) {
            if (!archive.ExtractFile(place.nIndex, rootFd,
                                     ResolveInstalledName(place.strExtractionName)))
                return failed();
        } else if (!replace(place)) {
            return false;
        }
    }
    return true;
}

} // namespace

CPatchExtractor::CPatchExtractor(WORKER_CONTEXT& context, uint32_t pauseMs)
    : m_context(context), m_nPauseMs(pauseMs) {}

bool CPatchExtractor::ApplyPatchArchive(const REVISION_ENTRY& entry, APPLY_ERROR& error) {
    if (!entry.whole)
        return true;
    const std::string revision = std::to_string(static_cast<int32_t>(entry.revision));
    CNotifier& notifier = m_context.notifier;
    notifier.SetStatus(Config(Cfg::Updating), revision);
    notifier.SetItemProgress(0, 0);
    platform::SleepMilliseconds(m_nPauseMs);

    const std::string archiveName = revision + ".zip";
    zip::CZipArchive archive;
    auto failed = [&] {
        const zip::ZIP_ERROR& failure = archive.LastError();
        if (failure.failure == zip::ZipFailure::Damaged)
            error = {failure.strArchive, ApplyCode::DamagedPatch};
        else if (failure.failure == zip::ZipFailure::FileError)
            error = {GetExceptionText(failure), ApplyCode::Other};
        return false;
    };
    if (!archive.Open(BaseDirectory() + archiveName, zip::OpenMode::Read))
        return failed();
    const platform::CFileDescriptor root = OpenBaseDirectory();
    if (!root) {
        error = {"cannot open " + BaseDirectory() + ": " + std::strerror(errno), ApplyCode::Other};
        return false;
    }
    std::vector<ENTRY_PLACE> places;
    std::string link;
    switch (PlaceEntries(archive, "", revision + "\\", root.Get(), places, link)) {
    case PlaceCheck::Ok:
        break;
    case PlaceCheck::BadName:
        error = {archive.Path(), ApplyCode::DamagedPatch};
        return false;
    case PlaceCheck::LeavingLink:
        error = {LeavingLinkText(link), ApplyCode::Other};
        return false;
    }
    auto replace = [&](const ENTRY_PLACE& place) {
        const std::string& name = place.strExtractionName;
        const bool package = place.strTarget.find(".vrk") != std::string::npos;
        const std::string target = ResolveInstalledName(place.strTarget);
        notifier.SetStatus(archiveName + Config(Cfg::Extracting),
                           name + (package ? ".source" : ""));
        const std::string written = package ? target + ".source" : ResolveInstalledName(name);
        if (!archive.ExtractFile(place.nIndex, root.Get(), written, WindowProgress(notifier)))
            return failed();
        if (package && !MergePackageSource(m_context, BaseDirectory() + target, archiveName, error))
            return false;
        m_context.flags.m_bMerging = false;
        return true;
    };
    return PutInPlace(m_context.worker, archive, root.Get(),
                      InProcessingOrder(archive, std::move(places)), failed, replace);
}

bool CPatchExtractor::ExtractPackageZip(const APPLY_ERROR& damaged) {
    const std::string title =
        std::filesystem::path(platform::ForwardSlashes(damaged.strText)).stem().string();
    const std::string zipName = title + ".zip";
    CNotifier& notifier = m_context.notifier;
    notifier.SetStatus(Config(Cfg::Updating), zipName);
    notifier.SetItemProgress(0, 0);
    platform::SleepMilliseconds(m_nPauseMs);

    zip::CZipArchive archive;
    auto failed = [&] {
        if (archive.LastError().failure == zip::ZipFailure::FileError)
            platform::ShowMessageBox(platform::ApplicationName(), archive.LastError().strText,
                                     platform::BoxIcon::Error);
        return false;
    };
    if (!archive.Open(BaseDirectory() + zipName, zip::OpenMode::Read))
        return failed();
    const platform::CFileDescriptor root = OpenBaseDirectory();
    std::vector<ENTRY_PLACE> places;
    std::string link;
    if (!root || PlaceEntries(archive, kGameFolder, title + "\\", root.Get(), places, link) !=
                     PlaceCheck::Ok)
        return false;
    auto replace = [&](const ENTRY_PLACE& place) {
        const std::string& name = place.strExtractionName;
        notifier.SetStatus(zipName + Config(Cfg::Extracting), name.substr(kGameFolder.size()));
        // The fresh copy arrives beside the damaged one and takes its place in one step.
        const std::string target = ResolveInstalledName(place.strTarget);
        const std::string fresh = target + ".source";
        if (!archive.ExtractFile(place.nIndex, root.Get(), fresh, WindowProgress(notifier)))
            return failed();
        return platform::ReplaceBeneath(root.Get(), fresh, target);
    };
    // The copy is on disk before the repair is reported complete.
    return PutInPlace(m_context.worker, archive, root.Get(), places, failed, replace) &&
           platform::FlushFileSystem(root.Get());
}
