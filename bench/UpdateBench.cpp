// A full update of a generated installation (two large package archives) from nginx on
// loopback, timed against the floor of the same run: curl fetching the patch, Info-ZIP unzip
// extracting it, and checking the package sources it holds. Goal: at most 1.3x the floor,
// peak memory under 100 MiB. With --signed the set is signed by mkpatch and the publisher's
// key installed, and the floor also checks every fetched file with the minisign tool.
//
//   build/bin/bench_update [package MiB] [added MiB] [--signed]     (default 400 100)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BenchPackages.h"
#include "support/ConfigText.h"
#include "support/NginxServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/engine/UpdateEngine.h"
#include "updater/state/BaseDirectory.h"
#include "zip/PackageArchive.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Timed(const std::vector<std::string>& command) {
    const auto start = Clock::now();
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    testsupport::RUN_RESULT run = testsupport::RunProgram(command[0], arguments);
    if (run.nExitCode != 0)
        Die(command[0] + " failed: " + run.strStderr);
    return Seconds(Clock::now() - start);
}

// Appends new entries (of the source package) to a copy of a package.
void AddEntries(const std::string& package, const std::string& source) {
    zip::CZipArchive to, from;
    std::vector<uint8_t> buffer(1 << 20);
    if (!zip::OpenPackage(to, package, zip::OpenMode::Update) ||
        !zip::OpenPackage(from, source, zip::OpenMode::Read))
        Die("cannot open packages");
    for (uint32_t i = 0; i < from.GetCount(); ++i)
        if (!to.CopyEntry(from, i, buffer))
            Die(to.LastError().strText);
    if (!to.Close())
        Die(to.LastError().strText);
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t packageMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
    const int addedMiB = argc > 2 ? std::atoi(argv[2]) : 100;
    const bool signedSet = argc > 3 && std::string(argv[3]) == "--signed";
    const std::string mkpatch = fs::path(argv[0]).parent_path() / "mkpatch";
    const std::string vrk = fs::path(argv[0]).parent_path() / "vrk";
    testsupport::TempDir work;
    // The accepted list times go to a store of the benchmark's own.
    setenv("XDG_CONFIG_HOME", (work.Path() + "config").c_str(), 1);
    const std::string old = work.Path() + "old/", next = work.Path() + "new/";
    fs::create_directories(old + "vx");
    for (const char* name : {"dictionary", "xml"}) {
        const std::string package = old + "vx/" + name + ".vrk";
        CreatePackage(package, 32, name[0]);
        GrowPackage(package, packageMiB << 20);
        CreatePackage(work.Path() + name + ".added", addedMiB / 2, 900 + name[0],
                      std::string("added/") + name);
    }
    fs::copy(old, next, fs::copy_options::recursive);
    for (const char* name : {"dictionary", "xml"})
        AddEntries(next + "vx/" + name + ".vrk", work.Path() + name + ".added");
    const std::string server = work.Path() + "root/live";
    std::vector<std::string> signing;
    if (signedSet) {
        Timed({mkpatch, "keygen", "--out", work.Path() + "keys"});
        signing = {"--sign", work.Path() + "keys/publisher.key"};
    }
    auto publish = [&](std::vector<std::string> command) {
        command.insert(command.end(), signing.begin(), signing.end());
        Timed(command);
    };
    publish(
        {mkpatch, "revision", "--old", old, "--new", next, "--revision", "1234", "--out", server});
    publish({mkpatch, "packages", "--tree", old, "--revision", "1233", "--out", server});
    testsupport::CNginxServer nginx(work.Path() + "root");

    // The floor: fetch, extract, check.
    const std::string scratch = work.Path() + "scratch/";
    fs::create_directories(scratch);
    const double fetch =
        Timed({"/usr/bin/curl", "-s", "-o", scratch + "1234.zip", nginx.Address("/live/1234.zip")});
    const double extract =
        Timed({"/usr/bin/unzip", "-q", "-o", scratch + "1234.zip", "-d", scratch});
    double check = 0;
    for (const char* name : {"dictionary", "xml"})
        check += Timed({vrk, "check", scratch + "vx/" + name + ".vrk"});
    // The signatures of what the update fetches: the patch and the three lists.
    double verify = 0;
    if (signedSet)
        for (const char* name : {"1234.zip", "revisions_v2.txt", "prepare_revision_v2.txt",
                                 "VRK_FOLDER/vrk_file_list.txt"})
            verify +=
                Timed({"/usr/bin/minisign", "-Vq", "-p", work.Path() + "keys/updater.publisher.pub",
                       "-m", server + "/" + name});

    // The update itself, with the design's fixed pauses set to zero.
    fs::rename(old, work.Path() + "installation");
    const std::string base = work.Path() + "installation/";
    std::ofstream(base + "updater.revision.txt") << "1233";
    if (signedSet)
        fs::copy_file(work.Path() + "keys/updater.publisher.pub", base + "updater.publisher.pub");
    SetBaseDirectory(base);
    std::ofstream(base + "updater.config.xml")
        << testsupport::ConfigText({}, {{Cfg::Revisions, nginx.Address("/live/")}});
    if (ReadUpdaterConfig(base + "updater.config.xml"))
        Die("bad configuration");
    CNotificationQueue queue;
    CUpdateEngine worker(queue, "/key", ENGINE_SETTINGS{0, 0, 2, TRANSFER_PAUSES{0, 0}, {}, {}});
    worker.Flags().m_bUpdateBusy = true;
    const auto start = Clock::now();
    worker.Start();
    while (worker.Flags().m_bUpdateBusy) {
        queue.WaitForPost(10);
        queue.TakeAll();
    }
    const double update = Seconds(Clock::now() - start);
    worker.Wait(60000);

    const double floor = fetch + extract + check + verify;
    std::printf("update of two %llu MiB packages by a %d MiB revision, from nginx on loopback%s\n",
                static_cast<unsigned long long>(packageMiB), addedMiB, signedSet ? ", signed" : "");
    std::printf("  floor: curl %.2f s + unzip %.2f s + check %.2f s + minisign %.2f s = %.2f s\n",
                fetch, extract, check, verify, floor);
    std::printf("  update          %8.2f s   ratio %.2f (goal: at most 1.3)\n", update,
                update / floor);
    PrintPeakMemory("under 100 MiB");
    return 0;
}
