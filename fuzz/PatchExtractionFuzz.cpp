// A patch archive of any content put into a small installation: no crash, and nothing outside
// the installation changes, though the installation holds links that lead outside (one
// absolute, one climbing) and packages that receive entries by merging.
//
// The temporary tree, made once: <root>/outside/ (a file that must stay as it is) and
// <root>/a/b/inst/, the base directory, rebuilt from its template before every input; it lies
// three levels deep so that a write climbing out of it lands where the check looks.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "updater/packages/PatchExtraction.h"
#include "updater/state/BaseDirectory.h"
#include "updater/worker/Thread.h"
#include "updater/worker/WorkerContext.h"
#include "zip/PackageArchive.h"

namespace {

namespace fs = std::filesystem;

// Owns the stop request only: the extraction runs on the fuzzer's thread.
class CIdleWorker : public CThread {
protected:
    void Run() override {}
};

std::string g_root;                            // ends in "/"
std::map<std::string, std::string> g_template; // relative name -> bytes of the installation
std::map<std::string, std::string> g_outside;  // everything but the installation

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Installation() {
    return g_root + "a/b/inst/";
}

// Every file and link below the root but in the installation, links by their target, files
// by their bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (auto item = fs::recursive_directory_iterator(folder);
         item != fs::recursive_directory_iterator(); ++item) {
        const std::string name = fs::relative(item->path(), folder).string();
        if (name == "a/b/inst") {
            item.disable_recursion_pending();
            continue;
        }
        if (item->is_symlink())
            tree[name] = "-> " + fs::read_symlink(item->path()).string();
        else if (item->is_regular_file())
            tree[name] = FileBytes(item->path());
        else
            tree[name + "/"] = "";
    }
    return tree;
}

std::string PackageBytes(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    zip::CZipArchive package;
    if (!zip::OpenPackage(package, path, zip::OpenMode::Create))
        std::abort();
    for (const auto& [name, content] : entries) {
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = zip::EncryptName(name);
        info.nUncompressedSize = content.size();
        if (!package.BeginEntry(info) || !package.WriteEntry(content.data(), content.size()) ||
            !package.EndEntry())
            std::abort();
    }
    zip::SetPackageComment(package);
    if (!package.Close())
        std::abort();
    std::string bytes = FileBytes(path);
    fs::remove(path);
    return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The installation as every input finds it.
void RebuildInstallation() {
    const std::string inst = Installation();
    fs::remove_all(inst);
    for (const auto& [name, bytes] : g_template)
        Write(inst + name, bytes);
    fs::create_symlink(g_root + "outside", inst + "escape");
    fs::create_symlink("../../../../outside", inst + "vx/up");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/patchfuzz-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_root = std::string(folder) + "/";
    Write(g_root + "outside/keep.txt", "outside the installation");
    g_template["readme.txt"] = "installed";
    g_template["vx/dictionary.vrk"] =
        PackageBytes(g_root + "scratch.vrk", {{"a", "1"}, {"b", "2"}});
    g_template["vx/xml.vrk"] = PackageBytes(g_root + "scratch.vrk", {{"x", "1"}});
    RebuildInstallation();
    g_outside = Snapshot(g_root);
    SetBaseDirectory(Installation());
    // The temporary tree goes when the fuzzer ends.
    std::atexit([] { fs::remove_all(g_root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RebuildInstallation();
    Write(Installation() + "1234.zip", std::string(reinterpret_cast<const char*>(data), size));

    CNotificationQueue queue;
    CNotifier notifier(queue);
    CIdleWorker worker;
    WORKER_FLAGS flags;
    WORKER_CONTEXT context{worker, notifier, flags};
    CPatchExtractor extractor(context, 0);
    APPLY_ERROR error;
    (void)extractor.ApplyPatchArchive({true, 1234, 0}, error);

    // Everything outside the installation exactly as it was.
    if (Snapshot(g_root) != g_outside)
        std::abort();
    return 0;
}
