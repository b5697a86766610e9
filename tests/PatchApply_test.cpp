/*
 * Tests RemovePathComponent against a table of paths and CPatchExtractor against patch archives
 * built in the installation folder. The fixture writes each archive as "<revision>.zip" with "/"
 * in entry names, makes package bytes through a scratch file, and applies an archive with
 * ApplyPatchArchive, which reports failures through an APPLY_ERROR. Ordinary entries replace
 * installed files, a package entry matching an installed package is merged into it, and a new
 * package is written whole. Failure cases check both the error code and that installed files stay
 * as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/InstalledBase.h"
#include "support/PackageFiles.h"
#include "support/TestWorker.h"
#include "updater/PatchExtraction.h"
#include "zip/ZipArchive.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The cases show the rules: the last occurrence of the folder is removed, matched without regard
// to case and with or without its trailing backslash; "/" turns into "\"; a last component without
// an extension gets a trailing backslash; a folder that is empty or absent changes nothing.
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

class PatchApply : public testsupport::InstalledBase, protected testsupport::WORKER_HARNESS {
protected:
    // A patch archive made by the kit, its names written with "/".
    void WritePatch(const std::string& name, const Entries& entries) {
        zip::CZipArchive archive;
        ASSERT_TRUE(archive.Open(m_dir.Path() + name, zip::OpenMode::Create));
        for (const auto& [entryName, content] : entries) {
            zip::ZIP_ENTRY_INFO info;
            info.strStoredName = entryName;
            info.nUncompressedSize = content.size();
            ASSERT_TRUE(archive.BeginEntry(info) &&
                        archive.WriteEntry(content.data(), content.size()) && archive.EndEntry());
        }
        ASSERT_TRUE(archive.Close());
    }
    // The scratch file is removed at once so it never takes part in an apply.
    std::string PackageBytes(const testsupport::PackageEntries& entries) {
        testsupport::WritePackage(m_dir.Path() + "scratch.vrk", entries);
        std::string bytes = m_dir.Read("scratch.vrk");
        fs::remove(m_dir.Path() + "scratch.vrk");
        return bytes;
    }
    bool Apply(uint32_t revision = 1234) {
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

    // Declared after the bases, so m_context is built before the extractor takes it.
    CPatchExtractor m_extractor{m_context, 0};
    APPLY_ERROR m_error;
};

TEST_F(PatchApply, PutsEveryEntryInPlace) {
    m_dir.Write("readme.txt", "old");
    fs::create_directories(m_dir.Path() + "vx");
    testsupport::WritePackage(m_dir.Path() + "vx/dictionary.vrk", {{"a", "1"}, {"b", "2"}});
    testsupport::WritePackage(m_dir.Path() + "vx/xml.vrk", {{"x", "1"}});
    // The "1234/" prefix is dropped from names, and "VX/Dictionary.vrk" must find the installed
    // package despite its case.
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
    // Merged: the installed entries first, then the patch's.
    EXPECT_EQ(testsupport::ReadPackage(m_dir.Path() + "vx/dictionary.vrk"),
              (testsupport::PackageEntries{{"a", "1"}, {"b", "2"}, {"b", "two"}, {"c", "3"}}));
    EXPECT_EQ(testsupport::CurrentCopies(m_dir.Path() + "vx/xml.vrk"),
              (std::map<std::string, std::string>{{"x", "2"}}));
    EXPECT_EQ(testsupport::CurrentCopies(m_dir.Path() + "vx/new.vrk"),
              (std::map<std::string, std::string>{{"n", "whole"}}));
    // No second file beside the differently cased package, and its source next to it.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "VX"));
    EXPECT_TRUE(Exists("vx/dictionary.vrk.source"));
    // A whole apply leaves the merging flag cleared, unlike a bare merge.
    EXPECT_FALSE(m_flags.m_bMerging);

    // The two main packages first (in archive order), then the rest.
    const std::vector<std::string> statuses = Statuses();
    std::vector<std::string> extracting;
    for (const std::string& text : statuses)
        if (text.rfind("1234.ziptext of Extracting", 0) == 0)
            extracting.push_back(text.substr(std::string("1234.ziptext of Extracting").size()));
    EXPECT_EQ(extracting,
              (std::vector<std::string>{" 'vx\\xml.vrk.source'", " 'VX\\Dictionary.vrk.source'",
                                        " 'readme.txt'"}));
    EXPECT_EQ(statuses.front(), "text of Updating '1234'");
}

TEST_F(PatchApply, RefusesAndReports) {
    // An entry that leaves the installation: nothing at all is written.
    WritePatch("1234.zip", {{"first.txt", "x"}, {"../escaped.txt", "x"}});
    // Refused as a damaged archive (code 1), and the harmless first entry is not written either.
    EXPECT_FALSE(Apply());
    EXPECT_EQ(m_error.nCode, 1);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "1234.zip");
    EXPECT_FALSE(Exists("first.txt"));
    // m_dir.Path() ends in a separator, so the first parent_path only drops it and the second
    // reaches the folder "../" would lead to.
    EXPECT_FALSE(fs::exists(fs::path(m_dir.Path()).parent_path().parent_path() / "escaped.txt"));

    // A damaged archive, and a missing one.
    m_dir.Write("1235.zip", "not an archive");
    EXPECT_FALSE(Apply(1235));
    EXPECT_EQ(m_error.nCode, 1);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "1235.zip");
    // No 1236.zip at all is a file error, code 0.
    EXPECT_FALSE(Apply(1236));
    EXPECT_EQ(m_error.nCode, 0);

    // An entry whose checksum fails: damaged, and the installed file stays.
    m_dir.Write("c.txt", "installed");
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += std::to_string(i * 7919 % 1000);
    WritePatch("1237.zip", {{"c.txt", content}});
    std::string bytes = m_dir.Read("1237.zip");
    // Flipping a bit of one byte makes the entry's checksum fail, as the lines below expect.
    bytes[60] ^= 0x40;
    m_dir.Write("1237.zip", bytes);
    EXPECT_FALSE(Apply(1237));
    EXPECT_EQ(m_error.nCode, 1);
    EXPECT_EQ(m_dir.Read("c.txt"), "installed");

    // A folder whose name holds ".vrk": taken for a package, whose merge then fails.
    m_dir.Write("vx/a.vrk/b.txt", "plain text");
    WritePatch("1238.zip", {{"vx/a.vrk/b.txt", "new"}});
    EXPECT_FALSE(Apply(1238));
    EXPECT_EQ(m_error.nCode, 2);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "vx/a.vrk/b.txt");
    // The patch content is left beside it as the source that failed to merge.
    EXPECT_EQ(m_dir.Read("vx/a.vrk/b.txt.source"), "new");

    // A stop before an entry.
    WritePatch("1239.zip", {{"d.txt", "d"}});
    // Set before the apply, so the stop comes before the first entry.
    m_worker.m_bStop = true;
    EXPECT_FALSE(Apply(1239));
    EXPECT_EQ(m_error.nCode, 3);
    EXPECT_FALSE(Exists("d.txt"));
}

TEST_F(PatchApply, EmptyArchivesAndVolumesChangeNothing) {
    // An archive with no entries applies without error.
    WritePatch("1234.zip", {});
    EXPECT_TRUE(Apply());
    EXPECT_TRUE(m_extractor.ApplyPatchArchive({false, 1234, 2}, m_error));
}

TEST_F(PatchApply, FreshPackageCopyReplacesTheDamagedOne) {
    m_dir.Write("vx/dictionary.vrk", "damaged");
    const std::string fresh = PackageBytes({{"a", "1"}});
    WritePatch("dictionary.zip", {{"dictionary.vrk", fresh}, {"dictionary/extra.txt", "e"}});
    // The fresh copy replaces the damaged file outright, leaving no source, and the archive's
    // "dictionary/" folder maps onto the package's folder.
    EXPECT_TRUE(m_extractor.ExtractPackageZip({m_dir.Path() + "vx/dictionary.vrk", 2}));
    EXPECT_EQ(m_dir.Read("vx/dictionary.vrk"), fresh);
    EXPECT_FALSE(Exists("vx/dictionary.vrk.source"));
    EXPECT_EQ(m_dir.Read("vx/extra.txt"), "e");

    m_dir.Write("xml.zip", "broken");
    // An unreadable archive makes the extraction fail.
    EXPECT_FALSE(m_extractor.ExtractPackageZip({m_dir.Path() + "vx/xml.vrk", 2}));
}

TEST_F(PatchApply, FileExistence) {
    m_dir.Write("f.txt", "x");
    EXPECT_TRUE(FileExists(m_dir.Path() + "f.txt"));
    // A folder counts as existing; a path below a file does not.
    EXPECT_TRUE(FileExists(m_dir.Path()));
    EXPECT_FALSE(FileExists(m_dir.Path() + "missing"));
    EXPECT_FALSE(FileExists(m_dir.Path() + "f.txt\\below"));
}

} // namespace
