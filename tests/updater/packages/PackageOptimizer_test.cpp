/*
 * Exercises the package optimiser, which rewrites each .vrk package in the installation's vx
 * folder so that every entry name keeps only its last copy. Each test writes packages, sets the
 * request flag and calls OptimizePackages. It then checks the package contents, the progress
 * values drained from the notification queue, the message-box texts recorded by m_boxes and the
 * worker flags. A rebuild is staged beside its package as a .temp file and then swapped in.
 * RebuildPackage and SwapInRebuiltPackage are also called directly to check what they leave on
 * disk after a stop or a failed swap.
 */
#include "updater/packages/PackageOptimizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/MessageBox.h"
#include "support/InstalledBase.h"
#include "support/PackageFiles.h"
#include "support/RandomBytes.h"
#include "support/RecordingBox.h"
#include "support/SmallFileSystem.h"
#include "support/TestWorker.h"
#include "zip/PackageArchive.h"
#include "zip/PackageRebuild.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PackageEntries;

// Installed-base fixture with the worker harness's queue, flags and stop switch; every test starts
// with an empty vx folder under the base directory.
class Optimisation : public testsupport::InstalledBase, protected testsupport::WORKER_HARNESS {
protected:
    void SetUp() override {
        InstalledBase::SetUp();
        fs::create_directories(m_dir.Path() + "vx");
    }
    std::string Package(const std::string& name) const { return m_dir.Path() + "vx/" + name; }
    // TakeAll empties the queue, so each call sees only what was posted since the previous one;
    // only overall-progress values are kept, in posting order.
    std::vector<int64_t> OverallProgress() {
        std::vector<int64_t> posted;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            if (n.nMessage == WM_OVERALL_PROGRESS)
                posted.push_back(n.nValue);
        return posted;
    }
    // OptimizePackages acts on a pending request, so the flag is set first; tests read it back to
    // see whether the run consumed the request or left it pending.
    void Optimise() {
        m_flags.m_bOptimizeRequested = true;
        m_optimizer.OptimizePackages();
    }

    // Collects the text of each message box shown, across every run in one test.
    testsupport::CRecordingBoxes m_boxes;
    CPackageOptimizer m_optimizer{m_context};
};

TEST_F(Optimisation, KeepsTheCurrentCopyOfEveryName) {
    testsupport::WritePackage(
        Package("dictionary.vrk"),
        {{"a", "1"}, {"b", "B"}, {"a", "2"}, {"dir/", ""}, {"A", "upper"}, {"a", "3"}});
    // Of the three copies of "a" only the last survives. "A" is kept apart from "a" because names
    // compare by case, and the folder entry "dir/" is dropped.
    Optimise();
    EXPECT_EQ(testsupport::ReadPackage(Package("dictionary.vrk")),
              (PackageEntries{{"a", "3"}, {"A", "upper"}, {"b", "B"}}));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of Optimizefinished"});
    // After a finished run no staging file is left and both flags are clear.
    EXPECT_FALSE(Exists("vx/dictionary.temp"));
    EXPECT_FALSE(Exists("vx/dictionary.vrk_"));
    EXPECT_FALSE(m_flags.m_bOptimizeRequested);
    EXPECT_FALSE(m_flags.m_bOptimizing);
}

TEST_F(Optimisation, OverallProgressByPackage) {
    for (const char* name : {"a.vrk", "b.vrk", "c.vrk", "d.vrk"})
        testsupport::WritePackage(Package(name), {{"x", name}});
    // Only regular files ending in lowercase .vrk are counted; the text file, the uppercase
    // extension and a folder named like a package are not. Four packages therefore give 0 at the
    // start and a step of 25 per package up to 100.
    m_dir.Write("vx/notes.txt", "not a package");
    m_dir.Write("vx/upper.VRK", "not a package either: the case is as written");
    fs::create_directories(m_dir.Path() + "vx/folder.vrk");
    EXPECT_EQ(m_optimizer.CountPackageFiles(m_dir.Path() + "vx"), 4);
    Optimise();
    EXPECT_EQ(OverallProgress(), (std::vector<int64_t>{0, 25, 50, 75, 100}));
    // The uppercase-extension file is neither counted nor rewritten.
    EXPECT_EQ(m_dir.Read("vx/upper.VRK"), "not a package either: the case is as written");
}

TEST_F(Optimisation, AnEmptyGameFolder) {
    // With no packages the progress still goes from 0 straight to 100, and the run reports
    // success.
    Optimise();
    EXPECT_EQ(OverallProgress(), (std::vector<int64_t>{0, 100}));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of Optimizefinished"});
}

TEST_F(Optimisation, WaitsForTheUpdateAndRefusesASecondRun) {
    testsupport::WritePackage(Package("a.vrk"), {{"x", "1"}, {"x", "2"}});
    // While an update is busy the run waits: the request stays set, the duplicates stay and the
    // updating warning is shown. A run already in progress clears the new request and shows the
    // optimising warning instead.
    m_flags.m_bUpdateBusy = true;
    Optimise();
    EXPECT_TRUE(m_flags.m_bOptimizeRequested); // still pending
    EXPECT_EQ(testsupport::ReadPackage(Package("a.vrk")).size(), 2u);
    m_flags.m_bUpdateBusy = false;
    m_flags.m_bOptimizing = true;
    Optimise();
    EXPECT_FALSE(m_flags.m_bOptimizeRequested);
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{"text of UpdatingWarning", "text of OptimizingWarning"}));
}

TEST_F(Optimisation, ADamagedPackageStopsTheRunOnce) {
    testsupport::WritePackage(Package("good.vrk"), {{"x", "1"}, {"x", "2"}});
    std::string content;
    for (int i = 0; i < 4000; ++i)
        content += std::to_string(i * 7919 % 1000);
    testsupport::WritePackage(Package("bad.vrk"), {{"y", content}, {"y", "2"}});
    std::string bad = m_dir.Read("vx/bad.vrk");
    // Altering one byte damages bad.vrk. The failed run must leave it byte for byte as it was,
    // show a single failure box and still clear the request.
    bad[100] ^= 0x33;
    m_dir.Write("vx/bad.vrk", bad);
    const std::string good = m_dir.Read("vx/good.vrk");
    Optimise();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of Optimizefailed"});
    EXPECT_EQ(m_dir.Read("vx/bad.vrk"), bad);
    EXPECT_FALSE(m_flags.m_bOptimizeRequested);
    // Packages are swapped one by one: the good one is either rebuilt or as it was.
    const size_t entries = testsupport::ReadPackage(Package("good.vrk")).size();
    EXPECT_TRUE(entries == 1 || m_dir.Read("vx/good.vrk") == good);
}

TEST_F(Optimisation, TheGameFolderInAnotherCase) {
    // The game folder is found whatever its case, although the .vrk extension must be lowercase,
    // as the progress test shows.
    fs::rename(m_dir.Path() + "vx", m_dir.Path() + "VX");
    testsupport::WritePackage(m_dir.Path() + "VX/a.vrk", {{"x", "1"}, {"x", "2"}});
    Optimise();
    EXPECT_EQ(testsupport::ReadPackage(m_dir.Path() + "VX/a.vrk"), (PackageEntries{{"x", "2"}}));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of Optimizefinished"});
}

TEST_F(Optimisation, KeepsModesAndStaysInside) {
    testsupport::WritePackage(Package("a.vrk"), {{"x", "1"}, {"x", "2"}});
    // The 0640 mode must survive the rebuild and the swap.
    chmod(Package("a.vrk").c_str(), 0640);
    Optimise();
    struct stat info {};
    ASSERT_EQ(stat(Package("a.vrk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(testsupport::ReadPackage(Package("a.vrk")).size(), 1u);

    // A game folder that a link leads outside is not the installation's: left as it is.
    testsupport::TempDir outside;
    testsupport::WritePackage(outside.Path() + "b.vrk", {{"y", "1"}, {"y", "2"}});
    const std::string before = outside.Read("b.vrk");
    // With vx turned into a link to a folder outside the installation, the run refuses it. m_boxes
    // still holds the first run's text, so this run adds the failure text after it.
    fs::remove_all(m_dir.Path() + "vx");
    fs::create_directory_symlink(outside.Path(), m_dir.Path() + "vx");
    Optimise();
    EXPECT_EQ(outside.Read("b.vrk"), before);
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{"text of Optimizefinished", "text of Optimizefailed"}));
}

TEST_F(Optimisation, AFailedSwapIsReported) {
    // A folder in the package's place cannot be replaced by the rebuilt file.
    fs::create_directories(Package("a.vrk") + "/inside");
    testsupport::WritePackage(m_dir.Path() + "vx/a.temp", {{"x", "2"}});
    // The swap reports failure and leaves the folder in the package's place, with the finishing
    // flag clear.
    EXPECT_FALSE(m_optimizer.SwapInRebuiltPackage(m_dir.Path() + "vx", "a.vrk"));
    EXPECT_TRUE(fs::is_directory(Package("a.vrk")));
    EXPECT_TRUE(Exists("vx/a.temp")); // for the staging check
    EXPECT_FALSE(m_flags.m_bOptimizeFinishing);
}

TEST_F(Optimisation, AStopLeavesThePackage) {
    testsupport::WritePackage(Package("a.vrk"), {{"x", "1"}, {"x", "2"}});
    const std::string before = m_dir.Read("vx/a.vrk");
    // With the stop switch already set, the rebuild returns false before the package is replaced.
    m_worker.m_bStop = true;
    EXPECT_FALSE(m_optimizer.RebuildPackage(m_dir.Path() + "vx", "a.vrk"));
    EXPECT_EQ(m_dir.Read("vx/a.vrk"), before);
    EXPECT_TRUE(Exists("vx/a.temp")); // for the staging check
}

// A rebuild its disk cannot hold is not begun: the report for a full disk, the package as it
// was and no rebuilt file; once there is room, the same optimisation completes.
TEST_F(Optimisation, ARebuildLargerThanTheRoomIsNotBegun) {
    // An 8 MiB file system is mounted on the vx folder; where it cannot be mounted, the test is
    // skipped with the reason.
    testsupport::SmallFileSystem disk(m_dir.Path() + "vx", 8 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Failure();
    // Random bytes do not compress, so this 3 MiB entry keeps the rebuilt package above 3 MiB,
    // more than the roughly 2 MiB free after the resize.
    const std::string big = testsupport::RandomBytes(3 << 20, 9);
    testsupport::WritePackage(Package("dictionary.vrk"),
                              {{"old", testsupport::RandomBytes(1 << 20, 10)},
                               {"big", big},
                               {"old", "superseded the megabyte"}});
    const std::string packageBytes = m_dir.Read("vx/dictionary.vrk");
    ASSERT_TRUE(disk.Resize(6 << 20)); // about 2 MiB free: less than the rebuilt package
    // EXPECT_EXIT runs the block in a child process. With the terminal message box, the failure
    // report ends that process with exit code ENOSPC and prints the package path and the system's
    // error text.
    EXPECT_EXIT(
        {
            platform::SetMessageBox(platform::MakeTerminalMessageBox());
            Optimise();
        },
        ::testing::ExitedWithCode(ENOSPC),
        "optimisation of " + Package("dictionary.vrk") +
            " failed with error 28: No space left on device");
    // EXPECT_TRUE on == keeps a mismatch from printing megabytes of bytes. The package is
    // unchanged and no staging file exists, so the child never began the rebuild.
    EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk") == packageBytes);
    EXPECT_FALSE(Exists("vx/dictionary.temp"));

    // At 16 MiB the same package fits: the superseded megabyte goes, and the newer "old" and the 3
    // MiB entry remain.
    ASSERT_TRUE(disk.Resize(16 << 20));
    Optimise();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of Optimizefinished"});
    EXPECT_TRUE(testsupport::ReadPackage(Package("dictionary.vrk")) ==
                (PackageEntries{{"old", "superseded the megabyte"}, {"big", big}}));
}

// The room asked for before a rebuild is never less than the rebuild takes, and not much more.
TEST_F(Optimisation, TheRoomAskedForBoundsTheRebuild) {
    PackageEntries entries;
    // The 300 entries reuse 120 names. Two in three hold 5000 identical bytes and one in three
    // holds 7000 random bytes, so the package mixes compressible, incompressible and superseded
    // data, plus one empty entry.
    for (int i = 0; i < 300; ++i)
        entries.push_back({"folder/a rather long entry name number " + std::to_string(i % 120),
                           i % 3 ? std::string(5000, 'z') : testsupport::RandomBytes(7000, i)});
    entries.push_back({"empty", ""});
    testsupport::WritePackage(Package("dictionary.vrk"), entries);
    uint64_t asked = 0;
    {
        zip::CZipArchive package;
        ASSERT_TRUE(zip::OpenPackage(package, Package("dictionary.vrk"), zip::OpenMode::Read));
        // The archive is closed at the end of this block, before the optimiser rewrites the file.
        asked = zip::RebuiltSize(package);
    }
    Optimise();
    ASSERT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of Optimizefinished"});
    const uint64_t rebuilt = fs::file_size(Package("dictionary.vrk"));
    EXPECT_GE(asked, rebuilt);
    // The estimate may exceed the real size by a fixed amount plus an allowance per looped entry,
    // but never fall below it.
    EXPECT_LE(asked, rebuilt + 65535 + 121 * 300);
}

} // namespace
