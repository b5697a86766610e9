#include "zip/PackageRebuild.h"

#include <set>
#include <vector>

#include "zip/PackageArchive.h"

namespace zip {
namespace {

// Reads an entry through, which checks it, without keeping its content.
bool ReadThrough(CZipArchive& package, uint32_t index, std::vector<uint8_t>& buffer,
                 const REBUILD_HOOKS& hooks) {
    if (!package.OpenEntry(index))
        return false;
    for (;;) {
        if (hooks.stop && hooks.stop())
            return false;
        const ptrdiff_t n = package.ReadEntry(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buffer.size())
            break;
    }
    return package.CloseEntry();
}

} // namespace

bool RebuildPackage(const std::string& packagePath, const std::string& rebuiltPath,
                    const REBUILD_HOOKS& hooks, ZIP_ERROR& error) {
    // The copy buffer of the rebuild, kept for the process.
    static std::vector<uint8_t> buffer(1 << 20);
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
    uint32_t done = 0;
    bool ok = true;
    for (uint32_t i = count; ok && i-- > 0;) {
        if (package.IsDirectory(i))
            continue;
        if (hooks.onEntry)
            hooks.onEntry(done, count, names[i]);
        if (seen.insert(names[i]).second) {
            ok = rebuilt.CopyEntry(package, i, buffer, hooks.stop);
            if (!ok)
                error = rebuilt.LastError();
        } else {
            ok = ReadThrough(package, i, buffer, hooks);
            if (!ok)
                error = package.LastError();
        }
        ++done;
    }
    // What was rebuilt so far stays a complete archive under its own name.
    if (!rebuilt.Close() && ok) {
        error = rebuilt.LastError();
        ok = false;
    }
    return ok;
}

} // namespace zip
