#include "updater/packages/PackageMerge.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Clock.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/worker/DiskRoom.h"
#include "zip/EntryVerifier.h"
#include "zip/PackageArchive.h"

namespace {

// Fills the report from the kit's failure: which archive the kit says is damaged decides
// between the patch (code 1) and the installed package (code 2).
void Classify(const zip::ZIP_ERROR& failure, const std::string& sourcePath,
              const std::string& patchName, APPLY_ERROR& error) {
    if (failure.failure == zip::ZipFailure::Damaged && failure.strArchive == sourcePath) {
        error = {BaseDirectory() + patchName, ApplyCode::DamagedPatch};
    } else if (failure.failure == zip::ZipFailure::Damaged) {
        error = {failure.strArchive, ApplyCode::DamagedPackage};
    } else if (failure.failure == zip::ZipFailure::FileError) {
        error = {GetExceptionText(failure), ApplyCode::Other};
    } // a misuse of the kit is a bug of ours: a failure without details
}

uint64_t FileLength(const std::string& path) {
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(path, error);
    return error ? 0 : length;
}

// A merge appends the source's entries and a central directory as long as both old ones,
// while the package's old directory waits in the journal: it is not begun without room for
// all of that.
void EnsureMergeRoom(const zip::CZipArchive& package, const std::string& packagePath,
                     const std::string& sourcePath) {
    const uint64_t length = FileLength(packagePath);
    const uint64_t tail =
        length > package.DirectoryOffset() ? length - package.DirectoryOffset() : 0;
    EnsureRoom(std::filesystem::path(packagePath).parent_path().string(),
               FileLength(sourcePath) + 2 * tail, "merge of " + packagePath);
}

} // namespace

std::string GetExceptionText(const zip::ZIP_ERROR& error) {
    return error.strText;
}

bool MergePackageSource(WORKER_CONTEXT& context, const std::string& packagePath,
                        const std::string& patchName, APPLY_ERROR& error) {
    context.flags.m_bMerging = true;
    const std::string detailPrefix = std::filesystem::path(packagePath).filename().string() + " : ";
    const std::string primary = patchName + Config(Cfg::Merging);
    const std::string sourcePath = packagePath + ".source";

    // Both files are reached from the base directory, never through a link leading outside.
    const platform::CFileDescriptor base = OpenBaseDirectory();
    if (!base) {
        error = {"cannot open " + BaseDirectory() + ": " + std::strerror(errno), ApplyCode::Other};
        return false;
    }
    zip::CZipArchive package;
    zip::CZipArchive source;
    package.SetRoot(base.Get(), BaseDirectory());
    source.SetRoot(base.Get(), BaseDirectory());
    if (!zip::OpenPackage(package, packagePath, zip::OpenMode::Update)) {
        Classify(package.LastError(), sourcePath, patchName, error);
        return false;
    }
    if (!zip::OpenPackage(source, sourcePath, zip::OpenMode::Read)) {
        Classify(source.LastError(), sourcePath, patchName, error);
        package.RollBack();
        return false;
    }
    EnsureMergeRoom(package, packagePath, sourcePath);
    const std::vector<std::string> names = zip::PlainNames(source);
    const uint32_t count = source.GetCount();
    context.notifier.SetItemProgress(0, count);
    context.notifier.PostTransferCount(0, count, 1);

    // Each entry's content is checked on the side, on every core, while its bytes are copied.
    zip::CVerifierPool verifier;
    std::vector<uint8_t> buffer(1 << 20); // chunks of entry data pass through it
    auto stopRequested = [&] {
        platform::SleepMilliseconds(0);
        return context.worker.StopRequested();
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (context.worker.StopRequested()) {
            package.RollBack();
            return false;
        }
        if (source.IsDirectory(i))
            continue;
        context.notifier.SetStatus(primary, detailPrefix + names[i]);
        if (!package.CopyEntry(source, i, buffer, stopRequested, &verifier)) {
            Classify(package.LastError(), sourcePath, patchName, error);
            package.RollBack();
            return false;
        }
        context.notifier.SetItemProgress(i, count);
        context.notifier.PostTransferCount(i, count, 1);
    }
    if (zip::ZIP_ERROR damage = verifier.Finish()) {
        Classify(damage, sourcePath, patchName, error);
        package.RollBack();
        return false;
    }
    if (!package.Close()) {
        Classify(package.LastError(), sourcePath, patchName, error);
        package.RollBack();
        return false;
    }
    return true;
}
