#include "zip/PackageRebuild.h"

#include <set>
#include <vector>

#include "zip/EntryVerifier.h"
#include "zip/PackageArchive.h"

namespace zip {

namespace {

// Whether each entry is the current copy of its plain name: the last file entry of the name
// (names compare byte for byte).
std::vector<bool> CurrentCopies(const CZipArchive& package, const std::vector<std::string>& names) {
    std::vector<bool> current(package.GetCount(), false);
    std::set<std::string> seen;
    for (uint32_t i = package.GetCount(); i-- > 0;)
        current[i] = !package.IsDirectory(i) && seen.insert(names[i]).second;
    return current;
}

} // namespace

uint64_t RebuiltSize(const CZipArchive& package) {
    // Local header, data descriptor and central record, each with its ZIP64 field.
    constexpr uint64_t kEntryHeaders = (30 + 20) + 24 + (46 + 28);
    // The end of central directory records, ZIP64 ones included, with the longest comment.
    constexpr uint64_t kEndRecords = 22 + 56 + 20 + 65535;
    const std::vector<bool> current = CurrentCopies(package, PlainNames(package));
    uint64_t size = kEndRecords;
    for (uint32_t i = 0; i < package.GetCount(); ++i) {
        if (!current[i])
            continue;
        const ZIP_ENTRY_INFO& entry = package.GetEntryInfo(i);
        size += kEntryHeaders + entry.nCompressedSize +
                2 * (entry.strStoredName.size() + entry.strExtra.size()) + entry.strComment.size();
    }
    return size;
}

bool RebuildPackage(const std::string& packagePath, const std::string& rebuiltPath,
                    const REBUILD_HOOKS& hooks, ZIP_ERROR& error) {
    // The rebuild's own copy buffer: chunks of entry data pass through it.
    std::vector<uint8_t> buffer(1 << 20);
    CZipArchive package;
    if (!OpenPackage(package, packagePath, OpenMode::Read)) {
        error = package.LastError();
        return false;
    }
    if (hooks.beforeWriting)
        hooks.beforeWriting(RebuiltSize(package));
    CZipArchive rebuilt;
    if (!OpenPackage(rebuilt, rebuiltPath, OpenMode::Create)) {
        error = rebuilt.LastError();
        return false;
    }
    SetPackageComment(rebuilt);
    const std::vector<std::string> names = PlainNames(package);
    const std::vector<bool> current = CurrentCopies(package, names);
    const uint32_t count = package.GetCount();
    // Every copy is checked on the side, on every core; superseded ones are only checked.
    CVerifierPool verifier;
    uint32_t done = 0;
    bool ok = true;
    for (uint32_t i = count; ok && i-- > 0;) {
        if (package.IsDirectory(i))
            continue;
        if (hooks.onEntry)
            hooks.onEntry(done, count, names[i]);
        if (current[i]) {
            ok = rebuilt.CopyEntry(package, i, buffer, hooks.stop, &verifier);
            if (!ok)
                error = rebuilt.LastError();
        } else {
            ok = package.VerifyEntry(i, buffer, verifier, hooks.stop);
            if (!ok)
                error = package.LastError();
        }
        ++done;
    }
    if (ZIP_ERROR damage = verifier.Finish(); damage && ok) {
        error = damage;
        ok = false;
    }
    // What was rebuilt so far stays a complete archive under its own name.
    if (!rebuilt.Close() && ok) {
        error = rebuilt.LastError();
        ok = false;
    }
    return ok;
}

} // namespace zip
