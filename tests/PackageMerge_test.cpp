/*
 * Tests merging the ".source" file beside an installed package into that package. A merge appends
 * the source's entries after those already present, so the package keeps older copies and the last
 * copy of each name is its current one. The fixture writes both files, runs MergePackageSource
 * with "1234.zip" as the patch name that prefixes status texts and names errors, and flattens
 * posted notifications into strings. On failure the package's bytes stay as before, and the error
 * code tells a damaged source (1), a damaged package (2), a stop (3) or a file error (0).
 */
#include "updater/PackageMerge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/InstalledBase.h"
#include "support/PackageFiles.h"
#include "support/TestWorker.h"

namespace {

using testsupport::PackageEntries;

class PackageMergeTest : public testsupport::InstalledBase, protected testsupport::WORKER_HARNESS {
protected:
    std::string Package() const { return m_dir.Path() + "vx/dictionary.vrk"; }
    std::string Source() const { return Package() + ".source"; }
    void Make(const PackageEntries& package, const PackageEntries& source) {
        m_dir.Write("vx/dictionary.vrk", "");
        testsupport::WritePackage(Package(), package);
        testsupport::WritePackage(Source(), source);
    }
    bool Merge() {
        // Cleared so a code or text from an earlier merge cannot survive into this one.
        m_error = {};
        return MergePackageSource(m_context, Package(), "1234.zip", m_error);
    }
    // Status texts are kept as they are; any other notification becomes "message:wParam/lParam",
    // such as "2027:0/3".
    std::vector<std::string> Posted() {
        std::vector<std::string> posted;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            posted.push_back(n.nMessage == WM_STATUS_TEXT
                                 ? n.strText
                                 : std::to_string(n.nMessage) + ":" + std::to_string(n.wParam) +
                                       "/" + std::to_string(n.lParam));
        return posted;
    }

    APPLY_ERROR m_error;
};

TEST_F(PackageMergeTest, AppendsAfterWhatIsThere) {
    Make({{"a", "1"}, {"b", "2"}}, {{"a", "10"}, {"c", std::string(1 << 20, 'c')}});
    ASSERT_TRUE(Merge()) << m_error.strText;
    // The merging flag stays set after a bare merge.
    EXPECT_TRUE(m_flags.m_bMerging);
    testsupport::WritePackage(Source(), {{"a", "100"}});
    ASSERT_TRUE(Merge()) << m_error.strText;
    PackageEntries entries = testsupport::ReadPackage(Package());
    // Two original entries, two from the first source and one from the second make five; the
    // newest "a" comes last.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(entries[4], (std::pair<std::string, std::string>{"a", "100"}));
    EXPECT_EQ(testsupport::CurrentCopies(Package()),
              (std::map<std::string, std::string>{
                  {"a", "100"}, {"b", "2"}, {"c", std::string(1 << 20, 'c')}}));
}

TEST_F(PackageMergeTest, StatusAndProgress) {
    Make({{"a", "1"}}, {{"x", "1"}, {"dir/", ""}, {"y", "2"}});
    ASSERT_TRUE(Merge());
    // With a count of 3, after "y" the progress is 2×100/3 = 66 in integer division, and the count
    // reads 2 of 3; the directory entry gets no status text.
    std::vector<std::string> posted = Posted();
    // After an entry the progress shows it as started, not done: (n-1)x100/n after the last.
    // After the first entry, 0 and the count 0 repeat and are dropped.
    EXPECT_EQ(posted, (std::vector<std::string>{"2025:0/0", "2027:0/3",
                                                "1234.ziptext of Merging 'dictionary.vrk : x'",
                                                "1234.ziptext of Merging 'dictionary.vrk : y'",
                                                "2025:66/0", "2027:2/3"}));
}

TEST_F(PackageMergeTest, OnlyDirectoriesAddNothing) {
    Make({{"a", "1"}}, {{"d1/", ""}, {"d2/", ""}});
    ASSERT_TRUE(Merge());
    // Directory entries append nothing, so only the original entry remains and only the opening
    // notifications are posted.
    EXPECT_EQ(testsupport::ReadPackage(Package()).size(), 1u);
    std::vector<std::string> posted = Posted();
    EXPECT_EQ(posted, (std::vector<std::string>{"2025:0/0", "2027:0/2"}));
}

TEST_F(PackageMergeTest, FailuresLeaveThePackageAsItWas) {
    const PackageEntries package = {{"a", "1"}, {"b", std::string(300000, 'b')}};
    const PackageEntries source = {{"a", "new a"}, {"b", std::string(400000, 'B')}, {"c", "c"}};

    // A damaged source: its second entry's data is broken after the first was appended.
    Make(package, source);
    std::string before = m_dir.Read("vx/dictionary.vrk");
    std::string damaged = m_dir.Read("vx/dictionary.vrk.source");
    damaged[damaged.size() / 2] ^= 0x55;
    m_dir.Write("vx/dictionary.vrk.source", damaged);
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, 1);
    // The error names the patch under the installation folder, not the damaged source.
    EXPECT_EQ(m_error.strText, m_dir.Path() + "1234.zip");
    EXPECT_EQ(m_dir.Read("vx/dictionary.vrk"), before);

    // A damaged package.
    Make(package, source);
    before = m_dir.Read("vx/dictionary.vrk");
    // Dropping the last 30 bytes damages the package itself.
    m_dir.Write("vx/dictionary.vrk", before.substr(0, before.size() - 30));
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, 2);
    EXPECT_EQ(m_error.strText, Package());

    // A stop while the second entry is copied.
    Make(package, source);
    before = m_dir.Read("vx/dictionary.vrk");
    // The wake-up callback drains the queue and asks for a stop once a status text names entry
    // "b"; after the stop it leaves the queue alone.
    m_queue.SetWakeUp([this] {
        if (m_worker.m_bStop)
            return;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            if (n.strText.find(": b'") != std::string::npos)
                m_worker.m_bStop = true;
    });
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, 3);
    // The entry "a" already appended before the stop is gone again.
    EXPECT_EQ(m_dir.Read("vx/dictionary.vrk"), before);

    // A source that is missing is a file error.
    m_worker.m_bStop = false;
    std::filesystem::remove(Source());
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, 0);
    EXPECT_NE(m_error.strText.find("No such file"), std::string::npos) << m_error.strText;
}

// A package that a link leads outside the installation is never written through.
TEST_F(PackageMergeTest, NeverThroughALinkLeadingOutside) {
    testsupport::TempDir outside;
    testsupport::WritePackage(outside.Path() + "elsewhere.vrk", {{"a", "1"}});
    const std::string before = outside.Read("elsewhere.vrk");
    Make({{"a", "1"}}, {{"b", "2"}});
    std::filesystem::remove(Package());
    // The package becomes a link to a file outside the installation; the merge must fail with a
    // file error and leave that file's bytes as they were.
    std::filesystem::create_symlink(outside.Path() + "elsewhere.vrk", Package());
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, 0);
    EXPECT_EQ(outside.Read("elsewhere.vrk"), before);
}

} // namespace
