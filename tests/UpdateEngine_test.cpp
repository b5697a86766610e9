// The whole update, headless, against nginx serving patch sets made by mkpatch from
// generated installations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/BuiltPaths.h"
#include "support/ConfigText.h"
#include "support/NginxServer.h"
#include "support/PackageFiles.h"
#include "support/RandomBytes.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/BaseDirectory.h"
#include "updater/Config.h"
#include "updater/UpdaterDlg.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>; // ordinary files; packages by current copies

// The installation at a revision, as files; ".vrk" entries are package contents.
struct VERSION {
    Tree files;
    std::map<std::string, testsupport::PackageEntries> packages;
};

// Revisions build on each other: 1234 adds a file and a package and changes an entry of the
// dictionary, 1235 adds a 300000-byte file and changes xml.vrk. ExpectInstallation rebuilds the
// version, so the random bytes have to come out the same on each call.
VERSION Version(int revision) {
    VERSION v;
    v.files["readme.txt"] = "readme of " + std::to_string(revision);
    v.files["data/a.bin"] = testsupport::RandomBytes(20000, 1);
    // The game program is a shell script that writes its working folder and arguments to a
    // temporary file and then renames it, so a poll for "launched" never sees half the text.
    v.files["release/vx.exe"] = "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > \"$(dirname "
                                "\"$0\")/launched.tmp\"; mv \"$(dirname \"$0\")/launched.tmp\" "
                                "\"$(dirname \"$0\")/launched\"\n";
    v.packages["vx/dictionary.vrk"] = {{"a", "1"}, {"b", "2"}};
    v.packages["vx/xml.vrk"] = {{"x", "1"}};
    if (revision >= 1234) {
        v.files["data/new.txt"] = "new in 1234";
        v.packages["vx/dictionary.vrk"] = {{"a", "1"}, {"b", "two"}, {"c", "3"}};
        v.packages["vx/sound.vrk"] = {{"s", "sound"}};
    }
    if (revision >= 1235) {
        v.files["data/deep/big.bin"] = testsupport::RandomBytes(300000, 2);
        v.packages["vx/xml.vrk"] = {{"x", "2"}, {"y", "3"}};
    }
    return v;
}

void Install(const VERSION& v, const std::string& folder) {
    for (const auto& [name, content] : v.files) {
        fs::create_directories(fs::path(folder + name).parent_path());
        std::ofstream(folder + name, std::ios::binary) << content;
    }
    // The script must be executable to be started.
    chmod((folder + "release/vx.exe").c_str(), 0755);
    for (const auto& [name, entries] : v.packages) {
        fs::create_directories(fs::path(folder + name).parent_path());
        testsupport::WritePackage(folder + name, entries);
    }
}

class UpdateEngine : public ::testing::Test {
protected:
    // Publishing needs all three trees first; the server starts only after everything is in
    // m_root, and the installation then begins at 1233 with a config that points the revision
    // lists at the server's /live/ folder.
    void SetUp() override {
        // Publish 1234 (whole) and 1235 (split) over 1233, and the packages at 1233.
        for (int revision : {1233, 1234, 1235})
            Install(Version(revision), m_trees.Path() + std::to_string(revision) + "/");
        Publish({"revision", "--old", Tree(1233), "--new", Tree(1234), "--revision", "1234"});
        Publish({"revision", "--old", Tree(1234), "--new", Tree(1235), "--revision", "1235",
                 "--volume-size", "100000"});
        Publish({"packages", "--tree", Tree(1233), "--revision", "1233"});
        m_nginx = std::make_unique<testsupport::CNginxServer>(m_root.Path());

        Install(Version(1233), m_base.Path());
        m_base.Write("updater.revision.txt", "1233");
        SetBaseDirectory(m_base.Path());
        // A false result from ReadUpdaterConfig is what set-up requires.
        ASSERT_FALSE(ReadUpdaterConfig(m_base.Write(
            "updater.config.xml",
            testsupport::ConfigText({}, {{Cfg::Revisions, m_nginx->Address("/live/")}}))));
    }

    std::string Tree(int revision) { return m_trees.Path() + std::to_string(revision); }
    // Every run writes into the same live folder under the served root.
    void Publish(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--out", m_root.Path() + "live"});
        testsupport::RUN_RESULT run =
            testsupport::RunProgram(testsupport::BuiltPath("MKPATCH_PATH"), arguments);
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    }

    // Runs the worker until it idles after the update; returns what it posted.
    std::vector<NOTIFICATION> RunUpdate() {
        CNotificationQueue queue;
        ENGINE_SETTINGS fast{0, 0, 2, TRANSFER_PAUSES{0, 0}, HTTP_TIMEOUTS{2000, 2000}};
        CUpdaterDlg worker(queue, "/key", fast);
        // Set before Start so the wait below cannot find it already false and end before the
        // worker has begun.
        worker.m_flags.m_bUpdateBusy = true;
        worker.Start();
        // Up to 3000 × 10 ms, about 30 s, for the worker to finish the update.
        for (int i = 0; i < 3000 && worker.m_flags.m_bUpdateBusy; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(worker.m_flags.m_bUpdateBusy);
        worker.Wait(60000);
        // Then up to about 10 s more for its thread to end before the queue is read.
        for (int i = 0; i < 1000 && worker.HasThread(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return queue.TakeAll();
    }

    // The installation compared with a version: every file and every package's current copies.
    void ExpectInstallation(int revision) {
        const VERSION v = Version(revision);
        for (const auto& [name, content] : v.files)
            EXPECT_EQ(m_base.Read(name), content) << name;
        for (const auto& [name, entries] : v.packages) {
            // The current copies of a package are its entries by name, each name appearing once in
            // these versions.
            std::map<std::string, std::string> current(entries.begin(), entries.end());
            EXPECT_EQ(testsupport::CurrentCopies(m_base.Path() + name), current) << name;
        }
        EXPECT_EQ(m_base.Read("updater.revision.txt"), std::to_string(revision));
        for (const auto& entry : fs::recursive_directory_iterator(m_base.Path())) {
            const std::string name = entry.path().filename().string();
            // No name below the installation may hold any of these marks; ".z0" catches a volume's
            // part names.
            for (const char* leftover : {".zip", ".z0", ".source", ".temp", ".backup", ".arrange"})
                EXPECT_EQ(name.find(leftover), std::string::npos) << entry.path();
        }
    }

    testsupport::TempDir m_trees;
    testsupport::TempDir m_root;
    testsupport::TempDir m_base;
    std::unique_ptr<testsupport::CNginxServer> m_nginx;
};

TEST_F(UpdateEngine, BringsTheInstallationUpToDate) {
    std::vector<NOTIFICATION> posted = RunUpdate();
    ExpectInstallation(1235);
    std::vector<std::string> statuses, revisions;
    int lastOverall = -1, lastItem = -1;
    std::string button;
    for (const NOTIFICATION& n : posted) {
        if (n.nMessage == WM_STATUS_TEXT)
            statuses.push_back(n.strText);
        if (n.nMessage == WM_REVISION)
            revisions.push_back(n.strText);
        if (n.nMessage == WM_OVERALL_PROGRESS)
            lastOverall = static_cast<int>(n.wParam);
        if (n.nMessage == WM_ITEM_PROGRESS)
            lastItem = static_cast<int>(n.wParam);
        if (n.nMessage == WM_BUTTON_TEXT)
            button = n.strText;
    }
    EXPECT_EQ(statuses.front(), "text of Checking");
    EXPECT_EQ(statuses.back(), "text of Complete");
    // 1233 is already installed, so the run reports only the two newer revisions, in order.
    EXPECT_EQ(revisions, (std::vector<std::string>{"rev 1234", "rev 1235"}));
    EXPECT_EQ(lastOverall, 100);
    EXPECT_EQ(lastItem, 100);
    EXPECT_EQ(button, "text of Start");
}

TEST_F(UpdateEngine, NothingNewer) {
    // With the recorded revision already at the newest, nothing is downloaded or applied, yet the
    // run still completes.
    m_base.Write("updater.revision.txt", "1235");
    std::vector<NOTIFICATION> posted = RunUpdate();
    EXPECT_EQ(m_base.Read("updater.revision.txt"), "1235");
    EXPECT_EQ(m_base.Read("readme.txt"), "readme of 1233"); // nothing was applied
    bool complete = false;
    for (const NOTIFICATION& n : posted)
        complete |= n.strText == "text of Complete";
    EXPECT_TRUE(complete);
    for (const auto& entry : fs::directory_iterator(m_base.Path()))
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
}

TEST_F(UpdateEngine, ResumesAnInterruptedRun) {
    const std::string patch = m_root.Read("live/1234.zip");
    // Half the patch is already downloaded, and a.bin was caught half-replaced with its 1233 copy
    // in the backup; the run must finish both and leave no backup.
    m_base.Write("1234.zip", patch.substr(0, patch.size() / 2));
    m_base.Write("data/a.bin", "half-replaced");
    m_base.Write("data/a.bin.backup", Version(1233).files["data/a.bin"]);
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(UpdateEngine, ADamagedPatchIsDownloadedAgainNextTime) {
    std::string patch = m_root.Read("live/1234.zip");
    patch[patch.size() / 3] ^= 0x5A;
    m_base.Write("1234.zip", patch); // whole length: the server answers 416
    // The death test runs the update in a child process; its changes to the files are what the
    // lines after it check. The report gives the patch path and the site 1201.
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0),
                "text of BadZipFileReDownLoad\n\n" + m_base.Path() + "1234.zip \\(1201\\)");
    // The damaged patch is deleted so that the next run downloads it again, and the revision is
    // not advanced.
    EXPECT_FALSE(fs::exists(m_base.Path() + "1234.zip"));
    EXPECT_EQ(m_base.Read("updater.revision.txt"), "1233");
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(UpdateEngine, ADamagedPackageIsRepairedAndItsRevisionsAppliedAgain) {
    // At 1234 with a broken xml.vrk: 1235 changes it, the merge finds it damaged, the full
    // copy (at package-set revision 1233) replaces it and the installation goes back to 1233.
    fs::remove_all(m_base.Path() + "vx");
    Install(Version(1234), m_base.Path());
    m_base.Write("updater.revision.txt", "1234");
    const std::string xml = m_base.Read("vx/xml.vrk");
    // Dropping the last 10 bytes damages xml.vrk.
    m_base.Write("vx/xml.vrk", xml.substr(0, xml.size() - 10));
    // The run ends with exit code 0 after the repair report, and that report is the last thing on
    // stderr.
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0), "text of VRKDownLoadComplete\n$");
    EXPECT_EQ(m_base.Read("updater.revision.txt"), "1233");
    EXPECT_EQ(testsupport::CurrentCopies(m_base.Path() + "vx/xml.vrk"),
              (std::map<std::string, std::string>{{"x", "1"}}));
    // The downloaded full copy does not stay in the installation.
    EXPECT_FALSE(fs::exists(m_base.Path() + "xml.zip"));
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(UpdateEngine, SelfPatchStartsTheGameAndLeavesTheRest) {
    // Revision 1234 turns the self-patch switch on.
    Install(Version(1234), Tree(1234) + "/");
    fs::create_directories(Tree(1234) + "/release/patch");
    std::ofstream(Tree(1234) + "/release/patch/patch.ini") << "[selfpatch]\r\nrun = 1\r\n";
    // The old publication is removed and all three are published again from the changed tree, this
    // time with 1235 whole.
    fs::remove_all(m_root.Path() + "live");
    Publish({"revision", "--old", Tree(1233), "--new", Tree(1234), "--revision", "1234"});
    Publish({"revision", "--old", Tree(1234), "--new", Tree(1235), "--revision", "1235"});
    Publish({"packages", "--tree", Tree(1233), "--revision", "1233"});
    // An empty pattern accepts any stderr; only the exit code 0 matters.
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0), "");
    // The update stops after 1234: 1235 is not applied.
    EXPECT_EQ(m_base.Read("updater.revision.txt"), "1234");
    // Polls up to 500 × 10 ms for the started script's file.
    for (int i = 0; i < 500 && !fs::exists(m_base.Path() + "release/launched"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The script's first line is its working folder, the installation's release folder; the rest
    // are the arguments it was started with, one per line.
    EXPECT_EQ(m_base.Read("release/launched"),
              m_base.Path() + "release\n-SERVICE\n-WINDOWMODE\n0\n-UseMiddle\n-KEY\n/key\n");
    EXPECT_FALSE(fs::exists(m_base.Path() + "1234.zip"));
    EXPECT_EQ(m_base.Read("readme.txt"), "readme of 1234");
}

TEST_F(UpdateEngine, PrepareDownloadsOneFileThatNeedsDataPerRun) {
    // Three files are listed ahead of time; 1236.zip is already complete in the installation.
    m_root.Write("live/prepare_revision_v2.txt", "1236.zip\n1237.zip\n1238.zip\n");
    for (const char* name : {"1236.zip", "1237.zip", "1238.zip"})
        m_root.Write(std::string("live/") + name, std::string("ahead ") + name);
    m_base.Write("1236.zip", "ahead 1236.zip");
    RunUpdate();
    // The complete file is left as it is, the next one that needs data is downloaded, and the one
    // after waits for a later run; the ordinary update still reaches 1235.
    EXPECT_EQ(m_base.Read("1236.zip"), "ahead 1236.zip");
    EXPECT_EQ(m_base.Read("1237.zip"), "ahead 1237.zip");
    EXPECT_FALSE(fs::exists(m_base.Path() + "1238.zip"));
    EXPECT_EQ(m_base.Read("updater.revision.txt"), "1235");
}

// Each case removes or rewrites one list and expects the run to exit with code 0 after reporting
// that list's failure text, its name and its site.
TEST_F(UpdateEngine, ListFailuresEndTheRunWithTheirSite) {
    const struct {
        const char* file;
        const char* content; // nullptr: the list is missing
        const char* report;
    } cases[] = {
        {"revisions_v2.txt", nullptr, "text of FailedDownLoadList\n\nrevisions_v2.txt \\(772\\)"},
        {"prepare_revision_v2.txt", nullptr,
         "text of FailedDownLoadPrepareList\n\nprepare_revision_v2.txt \\(787\\)"},
        {"VRK_FOLDER/vrk_file_list.txt", nullptr,
         "text of FailedDownLoadVrkFileList\n\nvrk_file_list.txt \\(804\\)"},
        {"revisions_v2.txt", "1236.txt\n",
         "text of FailedAnalysisDownLoadList\n\nrevisions_v2.txt \\(819\\)"},
        {"prepare_revision_v2.txt", "1236.z01_z01\n",
         "text of FailedAnalyDnLoadPrepareList\n\nprepare_revision_v2.txt \\(834\\)"},
        {"VRK_FOLDER/vrk_file_list.txt", "1\n2\n",
         "text of FailedAnalyVrkFileList\n\nvrk_file_list.txt \\(849\\)"},
    };
    // Written empty first so the prepare list exists to be read and restored, and the other cases
    // see a list with nothing in it.
    m_root.Write("live/prepare_revision_v2.txt", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const std::string path = "live/" + std::string(c.file);
        const std::string original = m_root.Read(path);
        if (c.content)
            m_root.Write(path, c.content);
        else
            fs::remove(m_root.Path() + path);
        EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0), c.report);
        // Restored so the next case starts from the published lists.
        m_root.Write(path, original);
    }
}

} // namespace
