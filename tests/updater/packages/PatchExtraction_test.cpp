/*
 * Tests patch extraction into an installation. It covers stripping the revision folder from paths,
 * applying a revision's archive, and merging .vrk packages from a patch into the installed ones.
 * It also covers restoring a damaged package from its own archive, finding files regardless of
 * case, the modes given to written files, and refusing names that would leave the installation.
 * PatchApply builds archives with the kit's writer or the zip program, calls ApplyPatchArchive or
 * ExtractPackageZip, and checks files, error codes and queued status texts. HostileNames builds a
 * nested installation with links leading inside and outside, and compares snapshots of the whole
 * tree to show that a refused archive changes nothing.
 */
#include "updater/packages/PatchExtraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/Beneath.h"
#include "support/ConfigText.h"
#include "support/InstalledBase.h"
#include "support/PackageFiles.h"
#include "support/RunProgram.h"
#include "support/TestWorker.h"
#include "updater/state/BaseDirectory.h"
#include "zip/ZipArchive.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// An archive made by the kit; without keepStoredNames its names are written with "/".
void WriteArchive(const std::string& path, const Entries& entries, bool keepStoredNames) {
    // Each entry's size is declared before its data. A failed ASSERT returns from this helper
    // only, so the calling test carries on.
    zip::CZipArchive archive;
    archive.SetKeepStoredNames(keepStoredNames);
    ASSERT_TRUE(archive.Open(path, zip::OpenMode::Create));
    for (const auto& [name, content] : entries) {
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = name;
        info.nUncompressedSize = content.size();
        ASSERT_TRUE(archive.BeginEntry(info) &&
                    archive.WriteEntry(content.data(), content.size()) && archive.EndEntry());
    }
    ASSERT_TRUE(archive.Close());
}

TEST(RemovePathComponent, Cases) {
    const struct {
        const char* path;
        const char* folder;
        const char* result;
    } cases[] = {
        {"C:\\Games\\X\\1234\\vx\\a.txt", "1234\\", "C:\\Games\\X\\vx\\a.txt"},
        {"C:\\Games\\X\\vx\\a.txt", "1234\\", "C:\\Games\\X\\vx\\a.txt"},
        {"C:\\1234\\x\\1234\\a.txt", "1234\\", "C:\\1234\\x\\a.txt"},
        {"C:\\A\\1234\\noextension", "1234\\", "C:\\A\\noextension\\"},
        {"C:\\A\\b.vrk\\1234\\c", "1234", "C:\\A\\b.vrk\\c\\"},
        {"C:/mixed\\Seps/1234\\f.txt", "1234\\", "C:\\mixed\\Seps\\f.txt"},
        {"C:\\A\\REV\\f.txt", "rev\\", "C:\\A\\f.txt"},
        {"\\tmp\\base\\1234\\vx\\a.txt", "1234\\", "\\tmp\\base\\vx\\a.txt"},
        {"C:\\A\\f.txt", "", "C:\\A\\f.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        RemovePathComponent(path, c.folder);
        EXPECT_EQ(path, c.result);
    }
}

// Installed-base fixture; each patch is written into the base directory as <revision>.zip, the
// archive that ApplyPatchArchive reports on failure.
class PatchApply : public testsupport::InstalledBase, protected testsupport::WORKER_HARNESS {
protected:
    // A patch archive made by the kit, its names written with "/".
    void WritePatch(const std::string& name, const Entries& entries) {
        WriteArchive(m_dir.Path() + name, entries, false);
    }
    // Returns the bytes of a complete package, built in a scratch file that is then removed, so
    // the bytes can be stored as an entry in a patch.
    std::string PackageBytes(const testsupport::PackageEntries& entries) {
        testsupport::WritePackage(m_dir.Path() + "scratch.vrk", entries);
        std::string bytes = m_dir.Read("scratch.vrk");
        fs::remove(m_dir.Path() + "scratch.vrk");
        return bytes;
    }
    bool Apply(uint32_t revision = 1234) {
        // Tests call Apply several times and check only the latest failure, so the error is
        // cleared first.
        m_error = {};
        return m_extractor.ApplyPatchArchive({true, revision, 0}, m_error);
    }
    std::vector<std::string> Statuses() {
        std::vector<std::string> texts;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            if (n.nMessage == WM_STATUS_TEXT)
                texts.push_back(n.strText);
        return texts;
    }

    CPatchExtractor m_extractor{m_context, 0};
    APPLY_ERROR m_error;
};

TEST_F(PatchApply, PutsEveryEntryInPlace) {
    m_dir.Write("readme.txt", "old");
    fs::create_directories(m_dir.Path() + "vx");
    testsupport::WritePackage(m_dir.Path() + "vx/dictionary.vrk", {{"a", "1"}, {"b", "2"}});
    testsupport::WritePackage(m_dir.Path() + "vx/xml.vrk", {{"x", "1"}});
    // The patch mixes a replacement, a name under the revision folder, a new plain file, two
    // installed packages (one named in another case) and a new package.
    WritePatch("1234.zip", {{"readme.txt", "new"},
                            {"1234/vx/a.txt", "from the prefixed name"},
                            {"vx/b.txt", "plain"},
                            {"vx/xml.vrk", PackageBytes({{"x", "2"}})},
                            {"VX/Dictionary.vrk", PackageBytes({{"b", "two"}, {"c", "3"}})},
                            {"vx/new.vrk", PackageBytes({{"n", "whole"}})}});
    ASSERT_TRUE(Apply()) << m_error.strText;
    EXPECT_EQ(m_dir.Read("readme.txt"), "new");
    EXPECT_EQ(m_dir.Read("vx/a.txt"), "from the prefixed name");
    EXPECT_EQ(m_dir.Read("vx/b.txt"), "plain");
    // A patched package is merged, not replaced: the installed entries stay and the patch's
    // entries follow them, so "b" appears twice.
    EXPECT_EQ(testsupport::ReadPackage(m_dir.Path() + "vx/dictionary.vrk"),
              (testsupport::PackageEntries{{"a", "1"}, {"b", "2"}, {"b", "two"}, {"c", "3"}}));
    // CurrentCopies gives one value per name, here the patch's "2".
    EXPECT_EQ(testsupport::CurrentCopies(m_dir.Path() + "vx/xml.vrk"),
              (std::map<std::string, std::string>{{"x", "2"}}));
    EXPECT_EQ(testsupport::CurrentCopies(m_dir.Path() + "vx/new.vrk"),
              (std::map<std::string, std::string>{{"n", "whole"}}));
    // No second file beside the differently cased package, and its source next to it.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "VX"));
    EXPECT_TRUE(Exists("vx/dictionary.vrk.source"));
    EXPECT_FALSE(m_flags.m_bMerging);

    // The two main packages first (in archive order), then the rest.
    const std::vector<std::string> statuses = Statuses();
    std::vector<std::string> extracting;
    // rfind at position 0 tests for the prefix, which is then cut off. Entries with no installed
    // file (vx/a.txt, vx/b.txt, vx/new.vrk) yield no extracting status here, so only three remain.
    for (const std::string& text : statuses)
        if (text.rfind("1234.ziptext of Extracting", 0) == 0)
            extracting.push_back(text.substr(std::string("1234.ziptext of Extracting").size()));
    EXPECT_EQ(extracting,
              (std::vector<std::string>{" 'vx\\xml.vrk.source'", " 'VX\\Dictionary.vrk.source'",
                                        " 'readme.txt'"}));
    // Status names use "\\" and the patch's own case, and the first status names the revision.
    EXPECT_EQ(statuses.front(), "text of Updating '1234'");
}

TEST_F(PatchApply, RefusesAndReports) {
    // An entry that leaves the installation: nothing at all is written.
    WritePatch("1234.zip", {{"first.txt", "x"}, {"../escaped.txt", "x"}});
    // The escaping name rejects the whole archive before any entry is written, so even first.txt,
    // which comes before it, is absent.
    EXPECT_FALSE(Apply());
    EXPECT_EQ(m_error.nCode, ApplyCode::DamagedPatch);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "1234.zip");
    EXPECT_FALSE(Exists("first.txt"));
    // m_dir.Path() ends in a separator, so the first parent_path only drops the empty last part.
    // The second reaches the folder holding the installation, where "../escaped.txt" would have
    // landed.
    EXPECT_FALSE(fs::exists(fs::path(m_dir.Path()).parent_path().parent_path() / "escaped.txt"));

    // A damaged archive, and a missing one.
    m_dir.Write("1235.zip", "not an archive");
    EXPECT_FALSE(Apply(1235));
    EXPECT_EQ(m_error.nCode, ApplyCode::DamagedPatch);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "1235.zip");
    // A revision whose archive does not exist fails with the general code, not as a damaged patch.
    EXPECT_FALSE(Apply(1236));
    EXPECT_EQ(m_error.nCode, ApplyCode::Other);

    // An entry whose checksum fails: damaged, and the installed file stays.
    m_dir.Write("c.txt", "installed");
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += std::to_string(i * 7919 % 1000);
    WritePatch("1237.zip", {{"c.txt", content}});
    std::string bytes = m_dir.Read("1237.zip");
    // One altered byte makes the entry's check fail, and the installed c.txt stays as it was.
    bytes[60] ^= 0x40;
    m_dir.Write("1237.zip", bytes);
    EXPECT_FALSE(Apply(1237));
    EXPECT_EQ(m_error.nCode, ApplyCode::DamagedPatch);
    EXPECT_EQ(m_dir.Read("c.txt"), "installed");

    // A folder whose name holds ".vrk": taken for a package, whose merge then fails.
    m_dir.Write("vx/a.vrk/b.txt", "plain text");
    WritePatch("1238.zip", {{"vx/a.vrk/b.txt", "new"}});
    // ".vrk" in a folder name makes the file a package target. The patch's file stays beside it as
    // b.txt.source, and the error names the target path.
    EXPECT_FALSE(Apply(1238));
    EXPECT_EQ(m_error.nCode, ApplyCode::DamagedPackage);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "vx/a.vrk/b.txt");
    EXPECT_EQ(m_dir.Read("vx/a.vrk/b.txt.source"), "new");

    // A stop before an entry.
    WritePatch("1239.zip", {{"d.txt", "d"}});
    m_worker.m_bStop = true;
    // With the stop switch set nothing is written, and the failure carries no details.
    EXPECT_FALSE(Apply(1239));
    EXPECT_EQ(m_error.nCode, ApplyCode::NoDetails);
    EXPECT_FALSE(Exists("d.txt"));
}

TEST_F(PatchApply, EmptyArchivesAndVolumesChangeNothing) {
    WritePatch("1234.zip", {});
    EXPECT_TRUE(Apply());
    EXPECT_TRUE(m_extractor.ApplyPatchArchive({false, 1234, 2}, m_error));
}

TEST_F(PatchApply, FreshPackageCopyReplacesTheDamagedOne) {
    m_dir.Write("vx/dictionary.vrk", "damaged");
    const std::string fresh = PackageBytes({{"a", "1"}});
    chmod((m_dir.Path() + "vx/dictionary.vrk").c_str(), 0640);
    fs::create_directories(m_dir.Path() + "vx/sub");
    // Folder entries as Info-ZIP records them, of folders that exist.
    WritePatch("dictionary.zip", {{"dictionary/", ""},
                                  {"dictionary/sub/", ""},
                                  {"dictionary.vrk", fresh},
                                  {"dictionary/extra.txt", "e"}});
    // The archive is named after the package, here dictionary.zip. Entries under "dictionary/" go
    // into the package's folder, so "dictionary/extra.txt" becomes vx/extra.txt.
    EXPECT_TRUE(m_extractor.ExtractPackageZip(
        {m_dir.Path() + "vx/dictionary.vrk", ApplyCode::DamagedPackage}));
    // The fresh copy replaces the damaged file outright and keeps its 0640 mode. No .source file
    // is left, and the folder entries create none named ".source".
    EXPECT_EQ(m_dir.Read("vx/dictionary.vrk"), fresh);
    struct stat info {};
    ASSERT_EQ(stat((m_dir.Path() + "vx/dictionary.vrk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_FALSE(Exists("vx/dictionary.vrk.source"));
    EXPECT_FALSE(Exists("vx/.source"));
    EXPECT_EQ(m_dir.Read("vx/extra.txt"), "e");

    m_dir.Write("xml.zip", "broken");
    // An unreadable archive makes the extraction report failure.
    EXPECT_FALSE(
        m_extractor.ExtractPackageZip({m_dir.Path() + "vx/xml.vrk", ApplyCode::DamagedPackage}));
}

TEST_F(PatchApply, FileExistenceIgnoresCase) {
    m_dir.Write("VX/Dictionary.vrk", "x");
    // FileExists resolves names below this descriptor of the base directory.
    const platform::CFileDescriptor root = OpenBaseDirectory();
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"vx\\dictionary.vrk", true},
        {"VX/DICTIONARY.VRK", true},
        {"vx\\", true},
        {"", true},
        {"vx\\dictionary.vrk\\", false},
        {"vx\\missing", false},
        {"vx\\dictionary.vrk\\below", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(root.Get(), c.name), c.exists);
    }
}

TEST_F(PatchApply, MixedCaseInstalledPackagesAreMerged) {
    fs::create_directories(m_dir.Path() + "vx");
    fs::create_directories(m_dir.Path() + "VX2");
    testsupport::WritePackage(m_dir.Path() + "vx/Dictionary.vrk", {{"a", "1"}});
    testsupport::WritePackage(m_dir.Path() + "VX2/xml.vrk", {{"x", "1"}});
    m_dir.Write("Data/Readme.TXT", "old");
    // Every path differs in case from the installed one, folders included, so each component must
    // be matched regardless of case.
    WritePatch("1234.zip", {{"vx/dictionary.vrk", PackageBytes({{"b", "2"}})},
                            {"vx2/XML.vrk", PackageBytes({{"y", "2"}})},
                            {"data/readme.txt", "new"}});
    ASSERT_TRUE(Apply()) << m_error.strText;
    EXPECT_EQ(testsupport::ReadPackage(m_dir.Path() + "vx/Dictionary.vrk"),
              (testsupport::PackageEntries{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(testsupport::ReadPackage(m_dir.Path() + "VX2/xml.vrk"),
              (testsupport::PackageEntries{{"x", "1"}, {"y", "2"}}));
    EXPECT_EQ(m_dir.Read("Data/Readme.TXT"), "new");
    // No second file in the patch's case.
    for (const char* other : {"vx/dictionary.vrk", "vx2", "VX2/XML.vrk", "data"})
        EXPECT_FALSE(Exists(other)) << other;
    // The ordinary file was found, so it is reported as extracted.
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "1234.ziptext of Extracting 'data\\readme.txt'"),
              statuses.end());
}

// Modes of what an extraction writes: a replaced file keeps its own; a new one takes the
// entry's Unix bits (at most rwxr-xr-x) when the archive records them, else 0644.
TEST_F(PatchApply, FileModes) {
    m_dir.Write("release/vx.exe", "old game");
    chmod((m_dir.Path() + "release/vx.exe").c_str(), 0750);
    m_dir.Write("data/locked.txt", "old");
    chmod((m_dir.Path() + "data/locked.txt").c_str(), 0600);
    // Info-ZIP records the modes of the files it packs.
    const std::string tree = m_dir.Path() + "publisher/";
    // Replaced files keep their own mode whatever was packed: 0750 stays over 0644, and 0600 over
    // 0755. New files lose setuid, setgid and group and other write, and the owner always gets
    // read and write. So 04755 and 02775 give 0755, 0666 and 0444 give 0644, and 0200 gives 0600.
    const struct {
        const char* name;
        mode_t packed;
        mode_t installed;
    } cases[] = {
        {"release/vx.exe", 0644, 0750},    {"data/locked.txt", 0755, 0600},
        {"release/tool", 04755, 0755},     {"release/shared", 02775, 0755},
        {"data/private.txt", 0600, 0600},  {"data/open.txt", 0666, 0644},
        {"data/readonly.txt", 0444, 0644}, {"data/writeonly.txt", 0200, 0600},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        const std::string file = tree + c.name;
        fs::create_directories(fs::path(file).parent_path());
        // Each file's text names it, so the final loop also checks that every entry reached its
        // own path.
        std::ofstream(file) << "new " << c.name;
        ASSERT_EQ(chmod(file.c_str(), c.packed), 0);
        names.push_back(c.name);
    }
    // zip runs inside the tree, so the stored names are relative and the archive lands in the base
    // directory as 1234.zip. It records the modes set by chmod just above.
    std::string command = "cd '" + tree + "' && zip -q ../1234.zip";
    for (const std::string& name : names)
        command += " " + name;
    const testsupport::RUN_RESULT zip = testsupport::RunProgram("/bin/sh", {"-c", command});
    ASSERT_EQ(zip.nExitCode, 0) << zip.strStderr;
    ASSERT_TRUE(Apply()) << m_error.strText;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat info {};
        ASSERT_EQ(stat((m_dir.Path() + c.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.installed);
        EXPECT_EQ(m_dir.Read(c.name), std::string("new ") + c.name);
    }

    // The kit's own archives record no mode.
    WritePatch("1235.zip", {{"data/plain.txt", "p"}});
    ASSERT_TRUE(Apply(1235)) << m_error.strText;
    struct stat info {};
    ASSERT_EQ(stat((m_dir.Path() + "data/plain.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Hostile names, through the real extraction, into an installation two folders deep: every
// row is refused before anything is written, and nothing inside or outside changes.
class HostileNames : public ::testing::Test, protected testsupport::WORKER_HARNESS {
protected:
    // The installation sits two folders deep in a temporary outer folder, so the folders above it
    // and a sibling outside folder all fall within the snapshot.
    void SetUp() override {
        SetBaseDirectory(Base());
        ASSERT_FALSE(ReadUpdaterConfig(
            m_outer.Write("a/b/inst/updater.config.xml", testsupport::ConfigText())));
        m_outer.Write("a/b/inst/x.txt", "installed");
        m_outer.Write("a/b/inst/vx/dictionary.vrk", "installed package");
        m_outer.Write("a/b/outside/keep.txt", "outside");
        // Links leading out: an absolute one at the top and a relative one in vx
        // ("../../b/outside" from inst/vx climbs to b and enters outside). A third, whose own name
        // is a package, leads to a file outside.
        fs::create_symlink(m_outer.Path() + "a/b/outside", Base() + "link");
        fs::create_symlink("../../b/outside", Base() + "vx/relative");
        fs::create_symlink(m_outer.Path() + "a/b/outside/keep.txt", Base() + "vx/outside.vrk");
        // A link that stays inside may be used.
        fs::create_symlink("vx", Base() + "inner");
    }
    std::string Base() const { return m_outer.Path() + "a/b/inst/"; }

    // Every file, folder and link below the outer folder, with its mode and its content's hash
    // or its target.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> tree;
        // The iterator does not descend through directory links, and lstat describes a link
        // itself. So each link is recorded by its target, and the outside folder by its own
        // entries.
        for (const auto& entry : fs::recursive_directory_iterator(m_outer.Path())) {
            const std::string path = entry.path().string();
            struct stat info {};
            lstat(path.c_str(), &info);
            std::string what = std::to_string(info.st_mode) + ":";
            if (entry.is_symlink())
                what += fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                what += std::to_string(
                    std::hash<std::string>{}(m_outer.Read(path.substr(m_outer.Path().size()))));
            tree[path] = what;
        }
        return tree;
    }

    // The names stored exactly as given, "\\" and all.
    void WritePatch(const Entries& entries) { WriteArchive(Base() + "1234.zip", entries, true); }

    testsupport::TempDir m_outer;
    CPatchExtractor m_extractor{m_context, 0};
};

TEST_F(HostileNames, AreRefusedBeforeAnythingIsWritten) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        const char* link; // a file failure (code 0) naming this link; else a damaged patch
    } cases[] = {
        {"../x.txt", nullptr},
        {"..\\x.txt", nullptr},
        {"vx/../../x.txt", nullptr},
        {"vx\\..\\..\\..\\outside\\keep.txt", nullptr},
        {"1234\\..\\x.txt", nullptr},
        // Climbing names that appear only once the revision prefix is removed.
        {".1234\\.\\x.txt", nullptr},
        {".1234\\.\\.1234\\.\\x.txt", nullptr},
        {".1234/./x.txt", nullptr},
        {"/tmp/x.txt", nullptr},
        {"\\x.txt", nullptr},
        {"\\\\server\\share\\x.txt", nullptr},
        {"C:x.txt", nullptr},
        {"C:\\x.txt", nullptr},
        {"", nullptr},
        {"1234", nullptr}, // a file named as the prefix: empty once the prefix goes
        {"a\0b.txt"s, nullptr},
        {"a\x1b]0;title\x07.txt", nullptr},
        {"bell\x07.txt", nullptr},
        {"del\x7f.txt", nullptr},
        {"link/x.txt", "link"},
        {"LINK\\keep.txt", "link"},
        {"vx/relative/keep.txt", "vx/relative"},
        {"1234\\link\\x.txt", "link"},
        // The entry's own name is a link: a package would be merged through it.
        {"vx/outside.vrk", "vx/outside.vrk"},
    };
    // Taken before any archive exists, for the check made after each archive is removed.
    const std::map<std::string, std::string> before = Snapshot();
    // The kernel's RESOLVE_BENEATH, and the walk that serves without it (which follows no
    // link at all, so the patch holds no entry behind the inside link then).
    for (bool resolveBeneath : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.name) + (resolveBeneath ? "" : " (walk)"));
            platform::UseResolveBeneath(resolveBeneath);
            // first.txt precedes the hostile entry, so a refusal made only on reaching that entry
            // would leave first.txt written.
            Entries entries = {{"first.txt", "written first?"}, {c.name, "hostile"}};
            if (resolveBeneath)
                entries.insert(entries.begin() + 1, {"inner/through.txt", "inside link"});
            WritePatch(entries);
            const std::map<std::string, std::string> withPatch = Snapshot();
            APPLY_ERROR error;
            EXPECT_FALSE(m_extractor.ApplyPatchArchive({true, 1234, 0}, error));
            if (c.link) {
                EXPECT_EQ(error.nCode, ApplyCode::Other);
                // A name reaching through a link fails as a file error naming the link's full path
                // followed by a colon. Every other name marks the patch as damaged and names the
                // archive.
                EXPECT_NE(error.strText.find(Base() + c.link + ":"), std::string::npos)
                    << error.strText;
            } else {
                EXPECT_EQ(error.nCode, ApplyCode::DamagedPatch);
                EXPECT_EQ(error.strText, Base() + "1234.zip");
            }
            // Matching the snapshot taken once the archive existed shows that the refused apply
            // created, changed or removed nothing. Removing the archive must then restore the
            // first snapshot.
            EXPECT_EQ(Snapshot(), withPatch);
            fs::remove(Base() + "1234.zip");
            EXPECT_EQ(Snapshot(), before);
        }
    // Restores the kernel mode for the check below and for the tests that follow.
    platform::UseResolveBeneath(true);

    // The same archive without the hostile entry goes through the inside link.
    WritePatch({{"first.txt", "written"}, {"inner/through.txt", "inside link"}});
    APPLY_ERROR error;
    EXPECT_TRUE(m_extractor.ApplyPatchArchive({true, 1234, 0}, error)) << error.strText;
    // Through the inner link, inner/through.txt lands in vx.
    EXPECT_EQ(m_outer.Read("a/b/inst/vx/through.txt"), "inside link");
}

} // namespace
