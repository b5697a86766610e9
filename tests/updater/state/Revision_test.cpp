/*
 * Checks the installed revision file in the fixture's temporary folder (m_dir). ReadRevisionFile
 * parses the leading integer of the first line, and it writes "0" when the file is missing or
 * empty. WriteRevisionFile replaces the whole file through a ".temp" neighbour.
 * ReadInstalledRevision and WriteInstalledRevision end the process with a report when the
 * underlying call fails. Cases that share the file name remove or overwrite it first.
 */
#include "updater/state/Revision.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <optional>

#include "support/ConfigText.h"
#include "support/InstalledBase.h"
#include "support/TempDir.h"
#include "updater/state/BaseDirectory.h"

namespace {

using RevisionFile = testsupport::InstalledBase;

TEST_F(RevisionFile, Reading) {
    // Each case gives the starting content, the expected revision and the content afterwards. Only
    // a missing or empty file is rewritten; other content stays as found, even when no number
    // could be read from it.
    const struct {
        const char* label;
        std::optional<std::string> content; // nullopt: no file
        int revision;
        std::string contentAfter;
    } cases[] = {
        {"no file: created with 0", std::nullopt, 0, "0"},
        {"empty file: 0 written", "", 0, "0"},
        {"number", "1234", 1234, "1234"},
        {"number, then other lines", "1234\nx", 1234, "1234\nx"},
        {"CRLF line", "1235\r\n", 1235, "1235\r\n"},
        {"no digits", "abc", 0, "abc"},
        {"empty first line", "\n77", 0, "\n77"},
        {"leading spaces", "   57", 57, "   57"},
        {"sign", "-12x", -12, "-12x"},
        {"beyond 32 bits", "99999999999", 2147483647, "99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the file left by the previous case so that a nullopt case really starts without
        // one. std::filesystem::remove simply returns false when nothing is there.
        std::filesystem::remove(m_dir.Path() + "updater.revision.txt");
        if (c.content)
            m_dir.Write("updater.revision.txt", *c.content);
        // Starting at -1 means a read that left the value untouched fails every case, including
        // those that expect 0.
        int revision = -1;
        EXPECT_EQ(ReadRevisionFile(revision), StateFileResult::Ok);
        // A value past the int range is clamped and still counts as Ok: "99999999999" reads as
        // 2147483647, and the file is not rewritten.
        EXPECT_EQ(revision, c.revision);
        EXPECT_EQ(m_dir.Read("updater.revision.txt"), c.contentAfter);
    }
}

// The old second line must not survive, and no temporary file may remain once the write has
// succeeded.
TEST_F(RevisionFile, WritingReplacesTheWholeFile) {
    m_dir.Write("updater.revision.txt", "1299\nold tail that must go");
    EXPECT_EQ(WriteRevisionFile(1300), StateFileResult::Ok);
    EXPECT_EQ(m_dir.Read("updater.revision.txt"), "1300");
    EXPECT_FALSE(Exists("updater.revision.txt.temp"));
    // Reading back proves that the replaced file parses to exactly the number written.
    int revision = 0;
    ReadRevisionFile(revision);
    EXPECT_EQ(revision, 1300);
}

// With a directory at the file's path, the read and the write each report their own failure value.
// The failed write leaves neither a temporary file nor any change to the directory.
TEST_F(RevisionFile, AFolderInThePlaceOfTheFile) {
    std::filesystem::create_directory(m_dir.Path() + "updater.revision.txt");
    int revision = 0;
    EXPECT_EQ(ReadRevisionFile(revision), StateFileResult::RevisionCannotOpen);
    EXPECT_EQ(WriteRevisionFile(5), StateFileResult::RevisionCannotReplace);
    EXPECT_FALSE(Exists("updater.revision.txt.temp"));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() + "updater.revision.txt"));
}

TEST_F(RevisionFile, FailuresEndTheProcessWithTheirReport) {
    const std::string text = testsupport::DefaultValue(Cfg::UpdaterRevisionTxtNotExist);
    std::filesystem::create_directory(m_dir.Path() + "updater.revision.txt");
    // EXPECT_EXIT runs each call in a child process. The child exits with code 0 even though the
    // call failed, and its last output line must be the configured text followed by a
    // parenthesised code.
    EXPECT_EXIT(ReadInstalledRevision(), ::testing::ExitedWithCode(0), text + " \\(14\\)\n$");
    EXPECT_EXIT(WriteInstalledRevision(1), ::testing::ExitedWithCode(0), text + " \\(33\\)\n$");
}

// A temporary file that cannot take the number (a device that is always full): the file
// error box, then the report of the write's site; the old content stays.
TEST_F(RevisionFile, FileErrorWhileWriting) {
    m_dir.Write("updater.revision.txt", "1299");
    const std::string temp = m_dir.Path() + "updater.revision.txt.temp";
    // Creating a character device usually needs privileges, so without them the case is skipped
    // rather than failed.
    if (mknod(temp.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    const std::string text = testsupport::DefaultValue(Cfg::UpdaterRevisionTxtNotExist);
    // The file error text with the system message comes first. It is followed by the same
    // configured text as the other failures, with a code different from the read's and the
    // write's.
    EXPECT_EXIT(WriteInstalledRevision(1300), ::testing::ExitedWithCode(0),
                "^An error occurred while accessing .*updater.revision.txt: No space left on "
                "device.\n" +
                    text + " \\(41\\)\n$");
    EXPECT_EQ(m_dir.Read("updater.revision.txt"), "1299");
}

} // namespace
