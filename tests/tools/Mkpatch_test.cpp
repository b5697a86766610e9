// mkpatch: patch sets made from generated installations, read back with the updater's own
// list parsers and archive kit, and with Info-ZIP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "support/BuiltPaths.h"
#include "support/PackageFiles.h"
#include "support/RandomBytes.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/transfer/ServerLists.h"
#include "zip/PackageArchive.h"

namespace {

namespace fs = std::filesystem;

// Splits on newlines; a final newline adds no empty line, so "1234.zip\n" gives one line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Mkpatch : public ::testing::Test {
protected:
    // The old and new trees differ in every way a patch can see. readme.txt is changed, same.txt
    // is unchanged and gone.txt is removed. big.bin is added under nested folders. dictionary.vrk
    // has b changed, c added and a and d kept, and xml.vrk exists only in the new tree.
    void SetUp() override {
        m_dir.Write("old/readme.txt", "old readme");
        m_dir.Write("old/same.txt", "unchanged");
        m_dir.Write("old/gone.txt", "removed later");
        m_dir.Write("new/readme.txt", "new readme");
        m_dir.Write("new/same.txt", "unchanged");
        // 400000 seeded random bytes barely compress, so this file alone exceeds the 100000-byte
        // volumes of the split tests.
        m_dir.Write("new/data/deep/big.bin", testsupport::RandomBytes(400000, 3));
        fs::create_directories(m_dir.Path() + "old/vx");
        fs::create_directories(m_dir.Path() + "new/vx");
        testsupport::WritePackage(m_dir.Path() + "old/vx/dictionary.vrk",
                                  {{"a", "1"}, {"b", "2"}, {"d", "4"}});
        testsupport::WritePackage(m_dir.Path() + "new/vx/dictionary.vrk",
                                  {{"a", "1"}, {"b", "two"}, {"c", "3"}, {"d", "4"}});
        testsupport::WritePackage(m_dir.Path() + "new/vx/xml.vrk", {{"x", "fresh"}});
    }
    testsupport::RUN_RESULT Run(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment = {}) {
        return testsupport::RunProgram(testsupport::BuiltPath("MKPATCH_PATH"), arguments,
                                       environment);
    }
    // The revision command from old to new into server, with any extra arguments appended after
    // the fixed ones.
    testsupport::RUN_RESULT Revision(int revision, const std::vector<std::string>& more = {},
                                     const std::map<std::string, std::string>& environment = {}) {
        std::vector<std::string> arguments = {"revision",
                                              "--old",
                                              m_dir.Path() + "old",
                                              "--new",
                                              m_dir.Path() + "new",
                                              "--revision",
                                              std::to_string(revision),
                                              "--out",
                                              m_dir.Path() + "server"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(arguments, environment);
    }
    testsupport::TempDir m_dir;
};

TEST_F(Mkpatch, RevisionArchiveHoldsWhatChanged) {
    testsupport::RUN_RESULT run = Revision(1234);
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    // The removed file is only warned about; the run still exits 0.
    EXPECT_NE(run.strStderr.find("warning: gone.txt was removed"), std::string::npos);
    EXPECT_EQ(m_dir.Read("server/revisions_v2.txt"), "1234.zip\n");

    zip::CZipArchive archive;
    ASSERT_TRUE(archive.Open(m_dir.Path() + "server/1234.zip", zip::OpenMode::Read));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < archive.GetCount(); ++i)
        names.push_back(archive.GetEntryName(i));
    // Names are stored with backslashes, and the unchanged same.txt and the removed gone.txt are
    // absent.
    EXPECT_EQ(names, (std::vector<std::string>{"data\\deep\\big.bin", "readme.txt",
                                               "vx\\dictionary.vrk", "vx\\xml.vrk"}));

    // The changed package arrives as a package source of its new and changed entries.
    const std::string extracted = m_dir.Path() + "extracted";
    for (uint32_t i = 0; i < archive.GetCount(); ++i)
        ASSERT_TRUE(archive.ExtractFile(i, extracted, true)) << archive.LastError().strText;
    // Only b and c appear: a and d, equal in both trees, are left out of the package source.
    EXPECT_EQ(testsupport::ReadPackage(extracted + "/vx/dictionary.vrk"),
              (testsupport::PackageEntries{{"b", "two"}, {"c", "3"}}));
    EXPECT_EQ(m_dir.Read("extracted/vx/xml.vrk"), m_dir.Read("new/vx/xml.vrk"));
    EXPECT_EQ(m_dir.Read("extracted/data/deep/big.bin"), m_dir.Read("new/data/deep/big.bin"));

    RevisionPlan plan;
    for (const std::string& line : Lines(m_dir.Read("server/revisions_v2.txt")))
        ASSERT_TRUE(ParseRevisionLine(1233, line, plan));
    EXPECT_EQ(plan, (RevisionPlan{{true, 1234, 0}}));
}

// The publisher's modes travel in the archive as Info-ZIP records them.
TEST_F(Mkpatch, RecordsFileModes) {
    m_dir.Write("new/release/tool", "#!/bin/sh\n");
    // Modes are set on disk before mkpatch runs; NewFileMode reads them back from each entry.
    chmod((m_dir.Path() + "new/release/tool").c_str(), 0755);
    chmod((m_dir.Path() + "new/readme.txt").c_str(), 0640);
    testsupport::RUN_RESULT run = Revision(1234);
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    zip::CZipArchive archive;
    ASSERT_TRUE(archive.Open(m_dir.Path() + "server/1234.zip", zip::OpenMode::Read));
    std::map<std::string, uint32_t> modes;
    for (uint32_t i = 0; i < archive.GetCount(); ++i)
        modes[archive.GetEntryName(i)] = zip::NewFileMode(archive.GetEntryInfo(i));
    EXPECT_EQ(modes["release\\tool"], 0755u);
    EXPECT_EQ(modes["readme.txt"], 0640u);
    const testsupport::RUN_RESULT listing =
        testsupport::RunProgram("/usr/bin/zipinfo", {m_dir.Path() + "server/1234.zip"});
    // zipinfo prints Unix modes in ls form; -rwxr-xr-x is the 0755 given to release/tool.
    EXPECT_NE(listing.strStdout.find("-rwxr-xr-x"), std::string::npos) << listing.strStdout;
}

TEST_F(Mkpatch, SplitRevisionIsReadByTheKitAndInfoZip) {
    ASSERT_EQ(Revision(1234).nExitCode, 0);
    // A second revision over the same trees, now in 100000-byte volumes, appends to the list that
    // revision 1234 started.
    testsupport::RUN_RESULT run = Revision(1235, {"--volume-size", "100000"});
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    const std::vector<std::string> lines = Lines(m_dir.Read("server/revisions_v2.txt"));
    // Three lines, with the 1234 line first and the 1235.zip line last.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "1235.zip");
    RevisionPlan plan;
    for (const std::string& line : lines)
        ASSERT_TRUE(ParseRevisionLine(1234, line, plan)) << line;
    // Sorted with RevisionEntryBefore, the whole 1235 archive comes after its volume entries.
    std::sort(plan.begin(), plan.end(), RevisionEntryBefore);
    ASSERT_GE(plan.size(), 3u);
    EXPECT_EQ(plan.back(), (REVISION_ENTRY{true, 1235, 0}));
    for (const REVISION_ENTRY& entry : plan)
        if (!entry.whole) {
            char name[32];
            // Each volume entry names a file with a two-digit number; for example, volume 1 gives
            // server/1235.z01.
            std::snprintf(name, sizeof name, "server/1235.z%02u", entry.volume);
            EXPECT_TRUE(fs::exists(m_dir.Path() + name)) << name;
        }

    zip::CZipArchive archive;
    ASSERT_TRUE(archive.Open(m_dir.Path() + "server/1235.zip", zip::OpenMode::Read))
        << archive.LastError().strText;
    // Entry 0 is big.bin, larger than one volume, so extracting it reads across volumes.
    ASSERT_TRUE(archive.ExtractFile(0, m_dir.Path() + "split", true));
    EXPECT_EQ(m_dir.Read("split/data/deep/big.bin"), m_dir.Read("new/data/deep/big.bin"));

    // zip -s 0, run in the server folder, rewrites the split archive as a single file, which unzip
    // -t then tests.
    run = testsupport::RunProgram("/usr/bin/env", {"-C", m_dir.Path() + "server", "zip", "-q", "-s",
                                                   "0", "1235.zip", "--out", "joined.zip"});
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr << run.strStdout;
    run = testsupport::RunProgram("/usr/bin/unzip", {"-t", m_dir.Path() + "server/joined.zip"});
    EXPECT_EQ(run.nExitCode, 0) << run.strStdout;
}

TEST_F(Mkpatch, FullPackageCopies) {
    // The packages command makes a full copy of each package into VRK_FOLDER, in 65536-byte
    // volumes.
    testsupport::RUN_RESULT run =
        Run({"packages", "--tree", m_dir.Path() + "new", "--revision", "1200", "--out",
             m_dir.Path() + "server", "--volume-size", "65536"});
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    VrkFileMap map;
    for (const std::string& line : Lines(m_dir.Read("server/VRK_FOLDER/vrk_file_list.txt")))
        ASSERT_TRUE(ParseVrkFileLine(line, map)) << line;
    // The revision key and both packages, dictionary and xml, map to {true, 1200, 0}.
    EXPECT_EQ(map[kVrkRevisionKey], (VRK_FILE_ENTRY{true, 1200, 0}));
    EXPECT_EQ(map["dictionary"], (VRK_FILE_ENTRY{true, 1200, 0}));
    EXPECT_EQ(map["xml"], (VRK_FILE_ENTRY{true, 1200, 0}));
    zip::CZipArchive copy;
    ASSERT_TRUE(copy.Open(m_dir.Path() + "server/VRK_FOLDER/dictionary.zip", zip::OpenMode::Read));
    ASSERT_EQ(copy.GetCount(), 1u);
    // The copy stores the package under its bare file name, without the vx folder.
    EXPECT_EQ(copy.GetEntryName(0), "dictionary.vrk");
    ASSERT_TRUE(copy.ExtractFile(0, m_dir.Path() + "repair", true));
    EXPECT_EQ(m_dir.Read("repair/dictionary.vrk"), m_dir.Read("new/vx/dictionary.vrk"));
}

TEST_F(Mkpatch, BadInputIsRefused) {
    testsupport::RUN_RESULT help = Run({"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_NE(help.strStdout.find("mkpatch revision"), std::string::npos);
    EXPECT_NE(help.strStdout.find("mkpatch packages"), std::string::npos);

    ASSERT_EQ(Revision(1234).nExitCode, 0);
    testsupport::RUN_RESULT again = Revision(1234);
    // Exit code 1 refuses input that parses, such as a revision not above the last published one;
    // exit code 2 is for bad usage, as the last two runs show.
    EXPECT_EQ(again.nExitCode, 1);
    EXPECT_NE(again.strStderr.find("not above 1234"), std::string::npos);
    // A lower revision with --prepare also exits 1.
    EXPECT_EQ(Revision(1200, {"--prepare"}).nExitCode, 1);

    testsupport::RUN_RESULT missing =
        Run({"revision", "--old", m_dir.Path() + "nowhere", "--new", m_dir.Path() + "new",
             "--revision", "2000", "--out", m_dir.Path() + "server"});
    EXPECT_EQ(missing.nExitCode, 1);
    EXPECT_NE(missing.strStderr.find("is not a folder"), std::string::npos);
    EXPECT_EQ(Run({"revision", "--revision", "x"}).nExitCode, 2);
    EXPECT_EQ(Run({}).nExitCode, 2);
    // Nothing half-written under a final name.
    for (const auto& entry : fs::directory_iterator(m_dir.Path() + "server"))
        EXPECT_EQ(entry.path().string().find(".temp"), std::string::npos) << entry.path();
}

// Signing with a key the minisign tool made, encrypted: its password comes from the
// environment only; what is signed passes the tool's check.
TEST_F(Mkpatch, SignsWhatItWrites) {
    // minisign -G reads the new key's password twice, once as entry and once as confirmation, so
    // printf feeds pw on two lines.
    const testsupport::RUN_RESULT made = testsupport::RunProgram(
        "/bin/sh", {"-c", "cd '" + m_dir.Path() +
                              "' && printf 'pw\\npw\\n' | minisign -G -p tool.pub -s tool.key"});
    ASSERT_EQ(made.nExitCode, 0) << made.strStderr;
    const std::vector<std::string> sign = {"--sign", m_dir.Path() + "tool.key"};
    const testsupport::RUN_RESULT locked = Revision(1234, sign);
    EXPECT_EQ(locked.nExitCode, 1);
    EXPECT_NE(locked.strStderr.find("give its password in MKPATCH_KEY_PASSWORD"),
              std::string::npos);
    // A refused signing leaves no archive behind.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "server/1234.zip"));

    // The signed run is split, so the volumes must be signed as well.
    const std::vector<std::string> split = {"--volume-size", "100000", sign[0], sign[1]};
    const testsupport::RUN_RESULT wrong =
        Revision(1234, split, {{"MKPATCH_KEY_PASSWORD", "wrong"}});
    EXPECT_EQ(wrong.nExitCode, 1);
    EXPECT_NE(wrong.strStderr.find("wrong password"), std::string::npos);
    const testsupport::RUN_RESULT signedRun =
        Revision(1234, split, {{"MKPATCH_KEY_PASSWORD", "pw"}});
    ASSERT_EQ(signedRun.nExitCode, 0) << signedRun.strStderr;

    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.Path() + "server")) {
        // Signature files are skipped; every other file in server must verify against tool.pub,
        // and its name must follow "file:" in minisign's output.
        if (entry.path().extension() == ".minisig")
            continue;
        ++files;
        const testsupport::RUN_RESULT checked =
            testsupport::RunProgram("/usr/bin/minisign", {"-V", "-p", m_dir.Path() + "tool.pub",
                                                          "-m", entry.path().string()});
        EXPECT_EQ(checked.nExitCode, 0) << entry.path() << checked.strStderr;
        EXPECT_NE(checked.strStdout.find("file:" + entry.path().filename().string()),
                  std::string::npos);
    }
    EXPECT_GE(files, 5u); // volumes, the archive and both lists
}

// Progress on a terminal (a pseudo-terminal made by script(1)), silence without one.
TEST_F(Mkpatch, ProgressOnlyOnATerminal) {
    const testsupport::RUN_RESULT quiet = Revision(1234);
    ASSERT_EQ(quiet.nExitCode, 0);
    // Without a terminal, stderr holds only the removal warning and no progress.
    EXPECT_EQ(quiet.strStderr, "mkpatch: warning: gone.txt was removed, which a patch cannot "
                               "express\n");
    // script -q -e -c runs the command on a pseudo-terminal, returns the command's exit code and
    // writes its transcript to /dev/null; the terminal output arrives on script's stdout.
    const testsupport::RUN_RESULT shown = testsupport::RunProgram(
        "/usr/bin/script",
        {"-qec",
         "'" + testsupport::BuiltPath("MKPATCH_PATH") + "' packages --tree '" + m_dir.Path() +
             "new' --revision 1234 --out '" + m_dir.Path() + "server'",
         "/dev/null"});
    ASSERT_EQ(shown.nExitCode, 0) << shown.strStdout;
    // 2/2 matches the two packages in new/vx, dictionary.vrk and xml.vrk, rather than the five
    // files of the tree.
    EXPECT_NE(shown.strStdout.find("2/2 files"), std::string::npos) << shown.strStdout;
    // A full bar of 30 marks shows that progress reached the end.
    EXPECT_NE(shown.strStdout.find("[##############################]"), std::string::npos);
}

TEST_F(Mkpatch, KeyPairsAreNeverReplaced) {
    ASSERT_EQ(Run({"keygen", "--out", m_dir.Path() + "keys"}).nExitCode, 0);
    const std::string secret = m_dir.Read("keys/publisher.key");
    struct stat info {};
    ASSERT_EQ(stat((m_dir.Path() + "keys/publisher.key").c_str(), &info), 0);
    // The secret key is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const testsupport::RUN_RESULT again = Run({"keygen", "--out", m_dir.Path() + "keys"});
    EXPECT_EQ(again.nExitCode, 1);
    EXPECT_NE(again.strStderr.find("never replaced"), std::string::npos);
    // The refused second run leaves the first key unchanged byte for byte.
    EXPECT_EQ(m_dir.Read("keys/publisher.key"), secret);
    // keygen without --out is a usage error.
    EXPECT_EQ(Run({"keygen"}).nExitCode, 2);
}

} // namespace
