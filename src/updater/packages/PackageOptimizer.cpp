/*
 * Rebuilds each ".vrk" package of the game folder into a ".temp" copy holding only its current
 * entries, then renames that copy over the package, one package at a time. OptimizePackages guards
 * a run with the shared flags and refuses while an update or another optimisation is busy. It
 * reports progress through the notifier and the outcome through warning boxes. The installation is
 * flushed only after every package has been swapped.
 */
#include "updater/packages/PackageOptimizer.h"

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Beneath.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/worker/DiskRoom.h"
#include "updater/worker/Notifier.h"
#include "zip/PackageRebuild.h"

namespace {

namespace fs = std::filesystem;

void WarningBox(Cfg message) {
    platform::ShowMessageBox(platform::ApplicationName(), Config(message),
                             platform::BoxIcon::Warning);
}

bool IsPackageFile(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // The size check keeps compare from starting before the name: "a.vrk" and ".vrk" pass, "vrk"
    // does not, and neither does a folder named "x.vrk".
    return !entry.is_directory() && name.size() >= 4 &&
           name.compare(name.size() - 4, 4, ".vrk") == 0;
}

// The package files of the folder, in the order the file system lists them.
std::vector<std::string> PackageFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be listed sets error instead of throwing, so it yields no names and a
    // count of 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (IsPackageFile(entry))
            names.push_back(entry.path().filename().string());
    return names;
}

std::string RebuiltName(const std::string& name) {
    // Only called on names that passed IsPackageFile, so the last four characters are ".vrk":
    // "data.vrk" becomes "data.temp".
    return name.substr(0, name.size() - 4) + ".temp";
}

// The game folder, unless a symbolic link leads it outside the installation.
std::optional<std::string> GameFolder() {
    const std::string folder = ResolveInstalledName("vx");
    const platform::CFileDescriptor base = OpenBaseDirectory();
    // A base directory that cannot be opened, or a link leading outside, gives nullopt, and
    // OptimizePackages then reports failure without touching any package.
    if (!base || !platform::LeavingLink(base.Get(), folder).empty())
        return std::nullopt;
    return BaseDirectory() + folder;
}

} // namespace

CPackageOptimizer::CPackageOptimizer(WORKER_CONTEXT& context) : m_context(context) {}

void CPackageOptimizer::OptimizePackages() {
    WORKER_FLAGS& flags = m_context.flags;
    CNotifier& notifier = m_context.notifier;
    if (flags.m_bUpdateBusy) {
        WarningBox(Cfg::UpdatingWarning);
        return;
    }
    if (flags.m_bOptimizing) {
        WarningBox(Cfg::OptimizingWarning);
        flags.m_bOptimizeRequested = false;
        return;
    }
    flags.m_bOptimizing = true;
    notifier.SetStatus(Config(Cfg::Arranging), "");
    notifier.PostOverallProgress(0);
    notifier.PostItemProgress(0);
    const std::optional<std::string> folder = GameFolder();
    const bool ok = folder && OptimizePackageFolder(*folder);
    // Both flags are cleared on success and failure alike, before any box is shown.
    flags.m_bOptimizing = false;
    flags.m_bOptimizeRequested = false;
    if (!ok) {
        WarningBox(Cfg::Optimizefailed);
        return;
    }
    notifier.SetStatus(Config(Cfg::Complete), "");
    notifier.PostOverallProgress(100);
    notifier.PostItemProgress(100);
    WarningBox(Cfg::Optimizefinished);
}

int CPackageOptimizer::CountPackageFiles(const std::string& folder) {
    return folder.empty() ? 0 : static_cast<int>(PackageFiles(folder).size());
}

bool CPackageOptimizer::OptimizePackageFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    const int total = CountPackageFiles(folder);
    m_context.notifier.PostOverallProgress(0);
    int done = 0;
    for (const std::string& name : PackageFiles(folder)) {
        // The || short-circuits, so a package is swapped only after its own rebuild succeeded.
        if (!RebuildPackage(folder, name) || !SwapInRebuiltPackage(folder, name))
            return false;
        done += 100;
        // With three packages, done climbs 100, 200, 300, and the posts are 33, 66 and 100 after
        // integer division.
        m_context.notifier.PostOverallProgress(done / total);
    }
    // Also reached when the folder holds no packages, so an empty folder is still flushed and can
    // succeed.
    return FlushInstallation();
}

bool CPackageOptimizer::RebuildPackage(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty())
        return false;
    CNotifier& notifier = m_context.notifier;
    const std::string primary = name + Config(Cfg::Arranging);
    zip::REBUILD_HOOKS hooks;
    // The kit calls this once per entry; the status keeps the package name as its main line and
    // shows the entry's plain name below it.
    hooks.onEntry = [&](uint32_t done, uint32_t total, const std::string& plainName) {
        notifier.SetStatus(primary, plainName);
        notifier.SetItemProgress(done, total);
        notifier.PostTransferCount(done, total, 1);
    };
    hooks.stop = [this] { return m_context.worker.StopRequested(); };
    // The rebuilt copy is written beside the package, which stays until the swap.
    hooks.beforeWriting = [&](uint64_t bytes) {
        EnsureRoom(folder, bytes, "optimisation of " + folder + "/" + name);
    };
    // The kit's failure details stay here, so the caller learns only that the rebuild returned
    // false.
    zip::ZIP_ERROR error;
    return zip::RebuildPackage(folder + "/" + name, folder + "/" + RebuiltName(name), hooks, error);
}

bool CPackageOptimizer::SwapInRebuiltPackage(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty())
        return false;
    // The flag is raised only around the rename and lowered again whether or not the rename
    // succeeds.
    m_context.flags.m_bOptimizeFinishing = true;
    // The rebuilt file was flushed to disk when it was closed; one rename replaces the
    // package, whose permission bits it takes.
    const platform::CFileDescriptor folderFd(
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened skips the rename, and the swap is reported as failed.
    const bool swapped =
        folderFd && platform::ReplaceBeneath(folderFd.Get(), RebuiltName(name), name);
    m_context.flags.m_bOptimizeFinishing = false;
    return swapped;
}
