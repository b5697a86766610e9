#include "zip/PackageRebuild.h"

#include <set>
#include <vector>

#include "zip/EntryVerifier.h"
#include "zip/PackageArchive.h"

namespace zip {

bool RebuildPackage(const std::string& packagePath, const std::string& rebuiltPath,
                    const REBUILD_HOOKS& hooks, ZIP_ERROR& error) {
    // The rebuild's own copy buffer: chunks of entry data pass through it.
    std::vector<uint8_t> buffer(1 << 20);
    CZipArchive package;
    if (!OpenPackage(package, packagePath, OpenMode::Read)) {
        error = package.LastError();
        return false;
    }
    CZipArchive rebuilt;
    if (!OpenPackage(rebuilt, rebuiltPath, OpenMode::Create)) {
        error = rebuilt.LastError();
        return false;
    }
    SetPackageComment(rebuilt);
    const std::vector<std::string> names = PlainNames(package);
    const uint32_t count = package.GetCount();
    std::set<std::string> seen;
    // Every copy is checked on the side, on every core; superseded ones are only checked.
    CVerifierPool verifier;
    uint32_t done = 0;
    bool ok = true;
    for (uint32_t i = count; ok && i-- > 0;) {
        if (package.IsDirectory(i))
            continue;
        if (hooks.onEntry)
            hooks.onEntry(done, count, names[i]);
        if (seen.insert(names[i]).second) {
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
