// The whole update, headless, against nginx serving patch sets made by mkpatch from
// generated installations.
#include "updater/engine/UpdateEngine.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "support/BuiltPaths.h"
#include "support/ConfigText.h"
#include "support/NginxServer.h"
#include "support/PackageFiles.h"
#include "support/RandomBytes.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/launch/GameLaunch.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>; // ordinary files; packages by current copies

// The installation at a revision, as files; ".vrk" entries are package contents.
struct VERSION {
    Tree files;
    std::map<std::string, testsupport::PackageEntries> packages;
};

VERSION Version(int revision) {
    VERSION v;
    v.files["readme.txt"] = "readme of " + std::to_string(revision);
    v.files["data/a.bin"] = testsupport::RandomBytes(20000, 1);
    // The game records where and how it was started, the signals it ignores and the
    // descriptors it inherited (ls lists them, with its own listing as the lowest free one).
    v.files["release/vx.exe"] =
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"; grep SigIgn /proc/$$/status > "
        "signals; ls /proc/self/fd > descriptors; cd - >/dev/null\n{ pwd; printf '%s\\n' \"$@\"; } "
        "> \"$(dirname "
        "\"$0\")/launched.tmp\"; mv \"$(dirname \"$0\")/launched.tmp\" "
        "\"$(dirname \"$0\")/launched\"\n";
    v.packages["vx/dictionary.vrk"] = {{"a", "1"}, {"b", "2"}};
    v.packages["vx/xml.vrk"] = {{"x", "1"}};
    if (revision >= 1234) {
        v.files["release/vx.exe"] += "# the game of 1234\n";
        v.files["data/new.txt"] = "new in 1234";
        v.packages["vx/dictionary.vrk"] = {{"a", "1"}, {"b", "two"}, {"c", "3"}};
        v.packages["vx/sound.vrk"] = {{"s", "sound"}};
    }
    if (revision >= 1235) {
        v.files["data/deep/big.bin"] = testsupport::RandomBytes(300000, 2);
        v.packages["vx/xml.vrk"] = {{"x", "2"}, {"y", "3"}};
        v.packages["vx/dictionary.vrk"].push_back({"d", "4"});
    }
    return v;
}

void Install(const VERSION& v, const std::string& folder) {
    for (const auto& [name, content] : v.files) {
        fs::create_directories(fs::path(folder + name).parent_path());
        std::ofstream(folder + name, std::ios::binary) << content;
    }
    chmod((folder + "release/vx.exe").c_str(), 0755);
    for (const auto& [name, entries] : v.packages) {
        fs::create_directories(fs::path(folder + name).parent_path());
        testsupport::WritePackage(folder + name, entries);
    }
}

class UpdateEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // Publish 1234 (whole) and 1235 (split) over 1233, and the packages at 1233.
        for (int revision : {1233, 1234, 1235})
            Install(Version(revision), m_trees.Path() + std::to_string(revision) + "/");
        Publish({"revision", "--old", Tree(1233), "--new", Tree(1234), "--revision", "1234"});
        Publish({"revision", "--old", Tree(1234), "--new", Tree(1235), "--revision", "1235",
                 "--volume-size", "100000"});
        Publish({"packages", "--tree", Tree(1233), "--revision", "1233"});
        m_nginx = std::make_unique<testsupport::CNginxServer>(m_root.Path());

        Install(Version(1233), Base());
        WriteBase("updater.revision.txt", "1233");
        SetBaseDirectory(Base());
        ASSERT_FALSE(ReadUpdaterConfig(WriteBase(
            "updater.config.xml",
            testsupport::ConfigText({}, {{Cfg::Revisions, m_nginx->Address("/live/")}}))));
    }

    // The installation lives below folders named like a revision and a package title: only
    // the names of the update may lose such a component, never the base directory.
    std::string Base() const { return m_base.Path() + "1234/dictionary/inst/"; }
    std::string ReadBase(const std::string& name) const {
        return m_base.Read("1234/dictionary/inst/" + name);
    }
    std::string WriteBase(const std::string& name, const std::string& content) const {
        return m_base.Write("1234/dictionary/inst/" + name, content);
    }
    std::string Tree(int revision) { return m_trees.Path() + std::to_string(revision); }
    void Publish(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--out", m_root.Path() + "live"});
        arguments.insert(arguments.end(), m_publishOptions.begin(), m_publishOptions.end());
        testsupport::RUN_RESULT run =
            testsupport::RunProgram(testsupport::BuiltPath("MKPATCH_PATH"), arguments);
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    }

    // Runs the worker until it idles after the update; returns what it posted.
    // killWhen: the process is killed at the first notification it accepts.
    std::vector<NOTIFICATION> RunUpdate(std::function<void(RepairStep)> onRepairStep = {},
                                        std::function<bool(const NOTIFICATION&)> killWhen = {}) {
        CNotificationQueue queue;
        if (killWhen)
            queue.SetWakeUp([&] {
                for (const NOTIFICATION& n : queue.TakeAll())
                    if (killWhen(n))
                        raise(SIGKILL);
            });
        ENGINE_SETTINGS fast{
            0, 0, 2, TRANSFER_PAUSES{0, 0}, HTTP_TIMEOUTS{2000, 2000}, std::move(onRepairStep)};
        CUpdateEngine worker(queue, "/key", fast);
        worker.Flags().m_bUpdateBusy = true;
        worker.Start();
        for (int i = 0; i < 3000 && worker.Flags().m_bUpdateBusy; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(worker.Flags().m_bUpdateBusy);
        worker.Wait(60000);
        for (int i = 0; i < 1000 && worker.HasThread(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return queue.TakeAll();
    }

    // The installation at 1234 with its xml.vrk cut short: 1235 changes that package, so the
    // merge finds it damaged and the full copy repairs it.
    void InstallWithDamagedXmlPackage() {
        fs::remove_all(Base() + "vx");
        Install(Version(1234), Base());
        WriteBase("updater.revision.txt", "1234");
        const std::string xml = ReadBase("vx/xml.vrk");
        WriteBase("vx/xml.vrk", xml.substr(0, xml.size() - 10));
    }

    // A fresh installation of a version.
    void Reinstall(int revision) {
        for (const auto& entry : fs::directory_iterator(Base()))
            if (entry.path().filename() != "updater.config.xml")
                fs::remove_all(entry.path());
        Install(Version(revision), Base());
        WriteBase("updater.revision.txt", std::to_string(revision));
    }

    // The installation compared with a version: every
    // file and every package's current copies.
    void ExpectInstallation(int revision) {
        const VERSION v = Version(revision);
        for (const auto& [name, content] : v.files)
            EXPECT_EQ(ReadBase(name), content) << name;
        for (const auto& [name, entries] : v.packages) {
            std::map<std::string, std::string> current(entries.begin(), entries.end());
            EXPECT_EQ(testsupport::CurrentCopies(Base() + name), current) << name;
        }
        EXPECT_EQ(ReadBase("updater.revision.txt"), std::to_string(revision));
        for (const auto& entry : fs::recursive_directory_iterator(Base())) {
            const std::string name = entry.path().filename().string();
            for (const char* leftover : {".zip", ".z0", ".source", ".temp", ".backup", ".arrange"})
                EXPECT_EQ(name.find(leftover), std::string::npos) << entry.path();
        }
    }

    testsupport::TempDir m_trees;
    testsupport::TempDir m_root;
    testsupport::TempDir m_base;
    std::unique_ptr<testsupport::CNginxServer> m_nginx;
    std::vector<std::string> m_publishOptions; // given to every mkpatch run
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
            lastOverall = static_cast<int>(n.nValue);
        if (n.nMessage == WM_ITEM_PROGRESS)
            lastItem = static_cast<int>(n.nValue);
        if (n.nMessage == WM_BUTTON_TEXT)
            button = n.strText;
    }
    EXPECT_EQ(statuses.front(), "text of Checking");
    EXPECT_EQ(statuses.back(), "text of Complete");
    EXPECT_EQ(revisions, (std::vector<std::string>{"rev 1234", "rev 1235"}));
    EXPECT_EQ(lastOverall, 100);
    EXPECT_EQ(lastItem, 100);
    EXPECT_EQ(button, "text of Start");
}

TEST_F(UpdateEngine, NothingNewer) {
    WriteBase("updater.revision.txt", "1235");
    // What a stop left: patch files of installed revisions and a repair's full copy.
    for (const char* stale : {"1235.zip", "1234.z01", "1234.zip", "xml.zip",
                              "revisions_v2.txt.minisig", "1236.zip.minisig"})
        WriteBase(stale, "left behind");
    WriteBase("1236.zip", "prepared");
    std::vector<NOTIFICATION> posted = RunUpdate();
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1235");
    EXPECT_EQ(ReadBase("readme.txt"), "readme of 1233"); // nothing was applied
    bool complete = false;
    for (const NOTIFICATION& n : posted)
        complete |= n.strText == "text of Complete";
    EXPECT_TRUE(complete);
    for (const char* stale : {"1235.zip", "1234.z01", "1234.zip", "xml.zip",
                              "revisions_v2.txt.minisig", "1236.zip.minisig"})
        EXPECT_FALSE(fs::exists(Base() + stale)) << stale;
    EXPECT_EQ(ReadBase("1236.zip"), "prepared");
}

TEST_F(UpdateEngine, ResumesAnInterruptedRun) {
    const std::string patch = m_root.Read("live/1234.zip");
    WriteBase("1234.zip", patch.substr(0, patch.size() / 2));
    WriteBase("data/a.bin", "half-replaced");
    WriteBase("data/a.bin.backup", Version(1233).files["data/a.bin"]);
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(UpdateEngine, ADamagedPatchIsDownloadedAgainNextTime) {
    std::string patch = m_root.Read("live/1234.zip");
    // A byte of the first entry's compressed data, after its local header and name.
    const size_t nameLength = static_cast<uint8_t>(patch[26]) | static_cast<uint8_t>(patch[27])
                                                                    << 8;
    patch[30 + nameLength + 4] ^= 0x5A;
    WriteBase("1234.zip", patch); // whole length: the server answers 416
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0),
                "text of BadZipFileReDownLoad\n\n" + Base() + "1234.zip \\(1201\\)");
    EXPECT_FALSE(fs::exists(Base() + "1234.zip"));
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1233");
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(UpdateEngine, ADamagedPackageIsRepairedAndItsRevisionsAppliedAgain) {
    // At 1234 with a broken xml.vrk: 1235 changes it, the merge finds it damaged, the full
    // copy (at package-set revision 1233) replaces it and the installation goes back to 1233.
    InstallWithDamagedXmlPackage();
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0), "text of VRKDownLoadComplete\n$");
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1233");
    EXPECT_EQ(testsupport::CurrentCopies(Base() + "vx/xml.vrk"),
              (std::map<std::string, std::string>{{"x", "1"}}));
    EXPECT_FALSE(fs::exists(Base() + "xml.zip"));
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(UpdateEngine, ARepairStoppedAfterAnyStepEndsRightAtTheNextStarts) {
    const struct {
        const char* package;
        int installed;
        RepairStep kill;
        bool repairsAgain; // the next start finds the package still damaged
    } cases[] = {
        {"vx/xml.vrk", 1234, RepairStep::Rewound, true},
        // The package set is at the installed revision: nothing to rewind.
        {"vx/dictionary.vrk", 1233, RepairStep::Rewound, true},
        {"vx/xml.vrk", 1234, RepairStep::CopyInPlace, false},
        // Entries of 1234 are lost unless 1234 is applied again.
        {"vx/dictionary.vrk", 1234, RepairStep::CopyInPlace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.package) + (c.repairsAgain ? " rewound" : " copied"));
        Reinstall(c.installed);
        const std::string bytes = ReadBase(c.package);
        WriteBase(c.package, bytes.substr(0, bytes.size() - 10));
        const RepairStep kill = c.kill;
        EXPECT_EXIT(RunUpdate([kill](RepairStep step) {
                        if (step == kill)
                            raise(SIGKILL);
                    }),
                    ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(ReadBase("updater.revision.txt"), "1233");
        if (c.repairsAgain) {
            EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0),
                        "text of VRKDownLoadComplete\n$");
        }
        RunUpdate();
        // The full copy a stopped repair left behind is gone too.
        ExpectInstallation(1235);
    }
}

// What the window asks of the engine: a run starts on a thread of its own, a stop request
// returns at once (the worker sees it at its next check point), and so do hold and release.
TEST_F(UpdateEngine, TheWindowsCallsReturnAtOnce) {
    // The worker sleeps ten minutes before its first step and is never joined, as in the
    // program: queue and engine stay for the life of the test program.
    auto* queue = new CNotificationQueue;
    auto* engine = new CUpdateEngine(*queue, "/key", ENGINE_SETTINGS{600000, 0, 5, {}, {}, {}});
    IUpdateWorker& worker = *engine;
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(worker.StartUpdate());
    EXPECT_TRUE(worker.IsRunning());
    const auto start = std::chrono::steady_clock::now();
    worker.Hold();
    worker.Release();
    worker.ResetRetryCounters();
    worker.RequestStop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(engine->m_bStop);
    EXPECT_TRUE(worker.IsRunning());
}

// A kill in the middle of a merge is undone at the next start from the merge's journal: the
// update completes without any full package copy.
TEST_F(UpdateEngine, AKillInAMergeCostsNoFullPackage) {
    int merging = 0;
    EXPECT_EXIT(RunUpdate({},
                          [&merging](const NOTIFICATION& n) {
                              // The second entry's status: the first is appended already.
                              return n.nMessage == WM_STATUS_TEXT &&
                                     n.strText.find("text of Merging") != std::string::npos &&
                                     ++merging == 2;
                          }),
                ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(fs::exists(Base() + "vx/dictionary.vrk.journal"));
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1233");
    RunUpdate();
    ExpectInstallation(1235);
    const std::string log = m_nginx->AccessLog();
    EXPECT_NE(log.find("GET /live/1234.zip"), std::string::npos) << log;
    const std::string list = "/VRK_FOLDER/vrk_file_list.txt";
    size_t packageRequests = 0;
    for (size_t at = log.find("/VRK_FOLDER/"); at != std::string::npos;
         at = log.find("/VRK_FOLDER/", at + 1))
        packageRequests += log.compare(at, list.size(), list) != 0;
    EXPECT_EQ(packageRequests, 0u) << log;
}

// The real program with its output piped into a reader that is gone at once: a write that
// fails is no reason to stop. The game it starts gets broken pipes' default back and none of
// the updater's descriptors.
TEST_F(UpdateEngine, AClosedOutputStopsNothing) {
    const std::string program =
        testsupport::InstallProgram(testsupport::BuiltPath("UPDATER_PATH"), Base());
    WriteBase("updater.option.xml", "<Option DirectlyRun=\"1\" WindowMode=\"0\"></Option>");
    for (const char* folder : {"config", "run"}) {
        fs::create_directories(m_trees.Path() + folder);
        chmod((m_trees.Path() + folder).c_str(), 0700);
    }
    const testsupport::RUN_RESULT run =
        testsupport::RunProgram("/bin/sh", {"-c", "'" + program + "' /key | true; sleep 1"},
                                {{"XDG_CONFIG_HOME", m_trees.Path() + "config"},
                                 {"XDG_RUNTIME_DIR", m_trees.Path() + "run"}});
    EXPECT_EQ(run.nExitCode, 0) << run.strStderr;
    for (int i = 0; i < 1000 && !fs::exists(Base() + "release/launched"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1235");
    // SIGPIPE is signal 13: bit 0x1000 of the ignored set.
    const std::string signals = ReadBase("release/signals");
    ASSERT_FALSE(signals.empty());
    EXPECT_EQ(std::stoull(signals.substr(signals.find(':') + 1), nullptr, 16) & 0x1000, 0u)
        << signals;
    // Standard input, output and error, and ls's own listing: no connection, lock or folder.
    EXPECT_EQ(ReadBase("release/descriptors"), "0\n1\n2\n3\n");
}

// Installed packages in another letter case are merged into, never replaced by a second
// file in the patch's case.
TEST_F(UpdateEngine, MixedCasePackagesAreMerged) {
    const struct {
        const char* folder;
        const char* dictionary;
        const char* xml;
    } cases[] = {{"vx", "Dictionary.vrk", "xml.vrk"}, {"VX", "dictionary.vrk", "XML.vrk"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Reinstall(1233);
        const std::string folder = Base() + c.folder + "/";
        fs::rename(Base() + "vx", Base() + "vx.tmp");
        fs::rename(Base() + "vx.tmp", folder);
        fs::rename(folder + "dictionary.vrk", folder + c.dictionary);
        fs::rename(folder + "xml.vrk", folder + c.xml);
        RunUpdate();
        EXPECT_EQ(ReadBase("updater.revision.txt"), "1235");
        EXPECT_EQ(testsupport::ReadPackage(folder + c.dictionary),
                  (testsupport::PackageEntries{
                      {"a", "1"}, {"b", "2"}, {"b", "two"}, {"c", "3"}, {"d", "4"}}));
        EXPECT_EQ(testsupport::ReadPackage(folder + c.xml),
                  (testsupport::PackageEntries{{"x", "1"}, {"x", "2"}, {"y", "3"}}));
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Base()))
            names.push_back(fs::relative(entry.path(), Base()).string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            EXPECT_TRUE(name.rfind(c.folder, 0) != 0 || name == c.folder ||
                        name == std::string(c.folder) + "/" + c.dictionary ||
                        name == std::string(c.folder) + "/" + c.xml ||
                        name == std::string(c.folder) + "/sound.vrk")
                << name;
        EXPECT_EQ(
            std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return strcasecmp(n.c_str(), "vx") == 0; }),
            1);
    }
}

// Modes survive a revision: the replaced game keeps its bits and still starts; a new
// program from an Info-ZIP archive arrives executable, a setuid bit never.
TEST_F(UpdateEngine, ExecutablesStayExecutable) {
    chmod((Base() + "release/vx.exe").c_str(), 0700);
    const std::string tree = m_trees.Path() + "1236/";
    m_trees.Write("1236/release/newtool", "#!/bin/sh\necho new tool\n");
    chmod((tree + "release/newtool").c_str(), 04755);
    const testsupport::RUN_RESULT zip =
        testsupport::RunProgram("/bin/sh", {"-c", "cd '" + tree + "' && zip -q '" + m_root.Path() +
                                                      "live/1236.zip' release/newtool"});
    ASSERT_EQ(zip.nExitCode, 0) << zip.strStderr;
    m_root.Write("live/revisions_v2.txt", m_root.Read("live/revisions_v2.txt") + "1236.zip\n");

    RunUpdate();
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1236");
    EXPECT_EQ(ReadBase("release/vx.exe"), Version(1234).files["release/vx.exe"]);
    struct stat info {};
    ASSERT_EQ(stat((Base() + "release/vx.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((Base() + "release/newtool").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(ReadBase("release/newtool"), "#!/bin/sh\necho new tool\n");

    LaunchGame("/key");
    for (int i = 0; i < 500 && !fs::exists(Base() + "release/launched"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadBase("release/launched"),
              Base() + "release\n-SERVICE\n-WINDOWMODE\n0\n-UseMiddle\n-KEY\n/key\n");
}

TEST_F(UpdateEngine, SelfPatchStartsTheGameAndLeavesTheRest) {
    // Revision 1234 turns the self-patch switch on.
    Install(Version(1234), Tree(1234) + "/");
    // The switch arrives in a folder of its own letter case.
    fs::create_directories(Tree(1234) + "/release/Patch");
    std::ofstream(Tree(1234) + "/release/Patch/patch.ini") << "[selfpatch]\r\nrun = 1\r\n";
    fs::remove_all(m_root.Path() + "live");
    Publish({"revision", "--old", Tree(1233), "--new", Tree(1234), "--revision", "1234"});
    Publish({"revision", "--old", Tree(1234), "--new", Tree(1235), "--revision", "1235"});
    Publish({"packages", "--tree", Tree(1233), "--revision", "1233"});
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1234");
    for (int i = 0; i < 500 && !fs::exists(Base() + "release/launched"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadBase("release/launched"),
              Base() + "release\n-SERVICE\n-WINDOWMODE\n0\n-UseMiddle\n-KEY\n/key\n");
    EXPECT_FALSE(fs::exists(Base() + "1234.zip"));
    EXPECT_EQ(ReadBase("readme.txt"), "readme of 1234");
}

TEST_F(UpdateEngine, PrepareDownloadsOneFileThatNeedsDataPerRun) {
    m_root.Write("live/prepare_revision_v2.txt", "1236.zip\n1237.zip\n1238.zip\n");
    for (const char* name : {"1236.zip", "1237.zip", "1238.zip"})
        m_root.Write(std::string("live/") + name, std::string("ahead ") + name);
    WriteBase("1236.zip", "ahead 1236.zip");
    RunUpdate();
    EXPECT_EQ(ReadBase("1236.zip"), "ahead 1236.zip");
    EXPECT_EQ(ReadBase("1237.zip"), "ahead 1237.zip");
    EXPECT_FALSE(fs::exists(Base() + "1238.zip"));
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1235");
}

TEST_F(UpdateEngine, ListFailuresEndTheRunWithTheirSite) {
    std::string hugePlan;
    for (int revision = 1236; revision < 1736; ++revision)
        hugePlan += std::to_string(revision) + ".z01_z65534\n";
    const std::string longList = "1235\n" + std::string((1 << 20) + 1, '\n');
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
        // Past the bounds: 500 ranges of 65534 volumes, and a list longer than 1 MiB.
        {"revisions_v2.txt", hugePlan.c_str(),
         "text of FailedAnalysisDownLoadList\n\nrevisions_v2.txt \\(819\\)"},
        {"prepare_revision_v2.txt", hugePlan.c_str(),
         "text of FailedAnalyDnLoadPrepareList\n\nprepare_revision_v2.txt \\(834\\)"},
        {"VRK_FOLDER/vrk_file_list.txt", longList.c_str(),
         "text of FailedAnalyVrkFileList\n\nvrk_file_list.txt \\(849\\)"},
    };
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
        m_root.Write(path, original);
    }
}

// Signed sets: the publisher's key in the installation, a signature beside every file.
class SignedUpdate : public UpdateEngine {
protected:
    void SetUp() override {
        // The accepted list times go to a store of the test's own.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        m_savedConfig = config ? std::optional<std::string>(config) : std::nullopt;
        setenv("XDG_CONFIG_HOME", m_keys.Path().c_str(), 1);
        MakeKey("publisher");
        UpdateEngine::SetUp();
        SignAll("publisher");
        WriteBase("updater.publisher.pub", m_keys.Read("publisher.pub"));
    }
    void TearDown() override {
        if (m_savedConfig)
            setenv("XDG_CONFIG_HOME", m_savedConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    testsupport::RUN_RESULT Tool(const std::string& line) {
        return testsupport::RunProgram("/bin/sh", {"-c", "cd '" + m_keys.Path() + "' && " + line});
    }
    void MakeKey(const std::string& name) {
        ASSERT_EQ(Tool("minisign -G -W -p " + name + ".pub -s " + name + ".key").nExitCode, 0);
    }
    // Signs published files with the minisign tool; a trusted comment replaces the tool's.
    void Sign(const std::vector<std::string>& names, const std::string& key,
              const std::string& comment = "") {
        std::string line = "minisign -S -s " + key + ".key";
        if (!comment.empty())
            line += " -t '" + comment + "'";
        line += " -m";
        for (const std::string& name : names)
            line += " '" + Live(name) + "'";
        const testsupport::RUN_RESULT run = Tool(line);
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    }
    void SignAll(const std::string& key) { Sign(Published(), key); }
    // Every published file but the signatures, relative to the server's folder.
    std::vector<std::string> Published() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Live("")))
            if (entry.is_regular_file() && entry.path().extension() != ".minisig")
                names.push_back(fs::relative(entry.path(), Live("")).string());
        return names;
    }
    std::string Live(const std::string& name) { return m_root.Path() + "live/" + name; }
    // The installation as it was before any run.
    void ExpectUntouched() {
        EXPECT_EQ(ReadBase("updater.revision.txt"), "1233");
        EXPECT_EQ(ReadBase("readme.txt"), "readme of 1233");
        for (const auto& entry : fs::directory_iterator(Base())) {
            const std::string name = entry.path().filename().string();
            for (const char* leftover : {".zip", ".z0", ".minisig"})
                EXPECT_EQ(name.find(leftover), std::string::npos) << name;
        }
    }

    testsupport::TempDir m_keys;
    std::optional<std::string> m_savedConfig;
};

TEST_F(SignedUpdate, ASetSignedByTheToolIsInstalled) {
    RunUpdate();
    ExpectInstallation(1235);
    for (const auto& entry : fs::recursive_directory_iterator(Base()))
        EXPECT_NE(entry.path().extension(), ".minisig") << entry.path();
    // The same lists again (equal times) are accepted.
    Reinstall(1233);
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(SignedUpdate, AnyKeyOfTheKeyFileMaySign) {
    MakeKey("second");
    SignAll("second");
    WriteBase("updater.publisher.pub", m_keys.Read("publisher.pub") + m_keys.Read("second.pub"));
    RunUpdate();
    ExpectInstallation(1235);
}

TEST_F(SignedUpdate, WhatThePublisherDidNotSignIsRefused) {
    MakeKey("other");
    const std::string patch = Base() + "1234.zip\n";
    const struct {
        const char* what;
        std::function<void()> serve;
        std::string report;
    } cases[] = {
        {"no signature beside the patch", [&] { fs::remove(Live("1234.zip.minisig")); },
         "text of BadZipFileReDownLoad\n\n" + patch + "1234.zip.minisig: not on the server"},
        {"a byte of the patch changed",
         [&] {
             std::string bytes = m_root.Read("live/1234.zip");
             bytes[bytes.size() / 2] ^= 1;
             m_root.Write("live/1234.zip", bytes);
         },
         "text of BadZipFileReDownLoad\n\n" + patch +
             "1234.zip.minisig: signature does not match the file"},
        {"signed by a key the installation does not list", [&] { Sign({"1234.zip"}, "other"); },
         "text of BadZipFileReDownLoad\n\n" + patch + "1234.zip.minisig: signed by an unknown key"},
        {"another revision's signed archive served as 1234.zip",
         [&] {
             fs::copy_file(Live("1235.zip"), Live("1234.zip"),
                           fs::copy_options::overwrite_existing);
             fs::copy_file(Live("1235.zip.minisig"), Live("1234.zip.minisig"),
                           fs::copy_options::overwrite_existing);
         },
         "text of BadZipFileReDownLoad\n\n" + patch + "1234.zip.minisig: signed as another file"},
        {"the revisions list's trusted comment changed",
         [&] {
             std::string text = m_root.Read("live/revisions_v2.txt.minisig");
             text.replace(text.find("timestamp:"), 10, "timestamp:9");
             m_root.Write("live/revisions_v2.txt.minisig", text);
         },
         "text of FailedDownLoadList\n\nrevisions_v2.txt\n\nrevisions_v2.txt.minisig: trusted "
         "comment altered \\(772\\)"},
        {"the prepare list signed by a key the installation does not list",
         [&] { Sign({"prepare_revision_v2.txt"}, "other"); },
         "text of FailedDownLoadPrepareList\n\nprepare_revision_v2.txt\n\n"
         "prepare_revision_v2.txt.minisig: signed by an unknown key \\(787\\)"},
        {"no signature beside the package list",
         [&] { fs::remove(Live("VRK_FOLDER/vrk_file_list.txt.minisig")); },
         "text of FailedDownLoadVrkFileList\n\nvrk_file_list.txt\n\n"
         "VRK_FOLDER/vrk_file_list.txt.minisig: not on the server \\(804\\)"},
        {"the revisions list signed without a time",
         [&] { Sign({"revisions_v2.txt"}, "publisher", "file:revisions_v2.txt"); },
         "text of FailedDownLoadList\n\nrevisions_v2.txt\n\nrevisions_v2.txt.minisig: no "
         "timestamp in the trusted comment \\(772\\)"},
        {"a signature far too long for one",
         [&] { m_root.Write("live/1234.zip.minisig", std::string(1 << 20, 'x')); },
         "text of BadZipFileReDownLoad\n\n" + patch + "1234.zip.minisig: too long for a signature"},
        {"a key file that holds no key",
         [&] { WriteBase("updater.publisher.pub", "untrusted comment: nothing else\n"); },
         "text of FailedDownLoadList\n\nrevisions_v2.txt\n\n" + Base() +
             "updater.publisher.pub holds no valid minisign public key \\(772\\)"},
    };
    std::map<std::string, std::string> published;
    for (const std::string& name : Published())
        published[name] = m_root.Read("live/" + name);
    for (const std::string& name : Published())
        published[name + ".minisig"] = m_root.Read("live/" + name + ".minisig");
    const std::string keys = ReadBase("updater.publisher.pub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0), c.report);
        ExpectUntouched();
        for (const auto& [name, bytes] : published)
            m_root.Write("live/" + name, bytes);
        WriteBase("updater.publisher.pub", keys);
    }
    RunUpdate();
    ExpectInstallation(1235);
}

// A server replaying an older signed list is refused once a newer one was accepted.
TEST_F(SignedUpdate, AnOlderListIsRefusedAfterANewerOne) {
    RunUpdate();
    ExpectInstallation(1235);
    Sign({"revisions_v2.txt"}, "publisher", "timestamp:1000000000\tfile:revisions_v2.txt");
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0),
                "text of FailedDownLoadList\n\nrevisions_v2.txt\n\nrevisions_v2.txt.minisig: "
                "signed before the list accepted last \\(772\\)");
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1235");
}

// The full copy of a damaged package must be signed too; an unsigned one is not kept.
TEST_F(SignedUpdate, AnUnsignedFullCopyFailsTheRepair) {
    InstallWithDamagedXmlPackage();
    fs::remove(Live("VRK_FOLDER/xml.zip.minisig"));
    EXPECT_EXIT(RunUpdate(), ::testing::ExitedWithCode(0),
                "text of FailedDownLoadVrkFile\n\nxml.zip\nVRK_FOLDER/xml.zip.minisig: not on "
                "the server \\(1201\\)");
    EXPECT_FALSE(fs::exists(Base() + "xml.zip"));
    EXPECT_EQ(ReadBase("updater.revision.txt"), "1234");
}

// Sets signed by mkpatch, with a key pair it made.
class SignedByMkpatch : public UpdateEngine {
protected:
    void SetUp() override {
        const testsupport::RUN_RESULT made = testsupport::RunProgram(
            testsupport::BuiltPath("MKPATCH_PATH"), {"keygen", "--out", m_keys.Path()});
        ASSERT_EQ(made.nExitCode, 0) << made.strStderr;
        m_publishOptions = {"--sign", m_keys.Path() + "publisher.key"};
        UpdateEngine::SetUp();
        WriteBase("updater.publisher.pub", m_keys.Read("updater.publisher.pub"));
    }

    testsupport::TempDir m_keys;
};

TEST_F(SignedByMkpatch, TheSetIsInstalledAndTheToolAcceptsIt) {
    RunUpdate();
    ExpectInstallation(1235);
    // Every file mkpatch wrote passes the minisign tool's check.
    const testsupport::RUN_RESULT checked = testsupport::RunProgram(
        "/bin/sh",
        {"-c", "cd '" + m_root.Path() +
                   "live' && find . -type f ! -name '*.minisig' | "
                   "while read -r f; do minisign -Vq -p '" +
                   m_keys.Path() +
                   "updater.publisher.pub' -m \"$f\" || exit 1; done && ls VRK_FOLDER/*.minisig"});
    EXPECT_EQ(checked.nExitCode, 0) << checked.strStderr;
}

} // namespace
