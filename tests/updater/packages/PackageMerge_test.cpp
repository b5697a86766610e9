#include "updater/packages/PackageMerge.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <limits>

#include "platform/FileDescriptor.h"
#include "platform/MessageBox.h"
#include "support/InstalledBase.h"
#include "support/PackageFiles.h"
#include "support/RandomBytes.h"
#include "support/SmallFileSystem.h"
#include "support/TestWorker.h"
#include "updater/staging/Staging.h"
#include "zip/MergeJournal.h"
#include "zip/PackageArchive.h"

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
        m_error = {};
        return MergePackageSource(m_context, Package(), "1234.zip", m_error);
    }
    std::vector<std::string> Posted() {
        std::vector<std::string> posted;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            posted.push_back(n.nMessage == WM_STATUS_TEXT
                                 ? n.strText
                                 : std::to_string(n.nMessage) + ":" + std::to_string(n.nValue) +
                                       "/" + std::to_string(n.nTotal));
        return posted;
    }

    APPLY_ERROR m_error;
};

TEST_F(PackageMergeTest, AppendsAfterWhatIsThere) {
    Make({{"a", "1"}, {"b", "2"}}, {{"a", "10"}, {"c", std::string(1 << 20, 'c')}});
    ASSERT_TRUE(Merge()) << m_error.strText;
    EXPECT_TRUE(m_flags.m_bMerging);
    testsupport::WritePackage(Source(), {{"a", "100"}});
    ASSERT_TRUE(Merge()) << m_error.strText;
    PackageEntries entries = testsupport::ReadPackage(Package());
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
    EXPECT_EQ(m_error.nCode, ApplyCode::DamagedPatch);
    EXPECT_EQ(m_error.strText, m_dir.Path() + "1234.zip");
    EXPECT_EQ(m_dir.Read("vx/dictionary.vrk"), before);

    // A damaged package.
    Make(package, source);
    before = m_dir.Read("vx/dictionary.vrk");
    m_dir.Write("vx/dictionary.vrk", before.substr(0, before.size() - 30));
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, ApplyCode::DamagedPackage);
    EXPECT_EQ(m_error.strText, Package());

    // A stop while the second entry is copied.
    Make(package, source);
    before = m_dir.Read("vx/dictionary.vrk");
    m_queue.SetWakeUp([this] {
        if (m_worker.m_bStop)
            return;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            if (n.strText.find(": b'") != std::string::npos)
                m_worker.m_bStop = true;
    });
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, ApplyCode::NoDetails);
    EXPECT_EQ(m_dir.Read("vx/dictionary.vrk"), before);

    // A source that is missing is a file error.
    m_worker.m_bStop = false;
    std::filesystem::remove(Source());
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, ApplyCode::Other);
    EXPECT_NE(m_error.strText.find("No such file"), std::string::npos) << m_error.strText;
}

// A merge its disk cannot hold is not begun: the report for a full disk, the package and its
// source as they were and no journal; once there is room, the same merge completes.
TEST_F(PackageMergeTest, AMergeLargerThanTheRoomIsNotBegun) {
    testsupport::SmallFileSystem disk(m_dir.Path() + "vx", 8 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Failure();
    const std::string big = testsupport::RandomBytes(3 << 20, 5);
    Make({{"a", "1"}}, {{"big", big}});
    const std::string packageBytes = m_dir.Read("vx/dictionary.vrk");
    const std::string sourceBytes = m_dir.Read("vx/dictionary.vrk.source");
    ASSERT_TRUE(disk.Resize(5 << 20)); // about 2 MiB free: less than the source
    EXPECT_EXIT(
        {
            platform::SetMessageBox(platform::MakeTerminalMessageBox());
            Merge();
        },
        ::testing::ExitedWithCode(ENOSPC),
        "merge of " + Package() + " failed with error 28: No space left on device");
    EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk") == packageBytes);
    EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk.source") == sourceBytes);
    EXPECT_FALSE(Exists("vx/dictionary.vrk.journal"));

    ASSERT_TRUE(disk.Resize(12 << 20));
    ASSERT_TRUE(Merge()) << m_error.strText;
    EXPECT_TRUE(testsupport::ReadPackage(Package()) == (PackageEntries{{"a", "1"}, {"big", big}}));
}

// A package that a link leads outside the installation is never written through.
TEST_F(PackageMergeTest, NeverThroughALinkLeadingOutside) {
    testsupport::TempDir outside;
    testsupport::WritePackage(outside.Path() + "elsewhere.vrk", {{"a", "1"}});
    const std::string before = outside.Read("elsewhere.vrk");
    Make({{"a", "1"}}, {{"b", "2"}});
    std::filesystem::remove(Package());
    std::filesystem::create_symlink(outside.Path() + "elsewhere.vrk", Package());
    EXPECT_FALSE(Merge());
    EXPECT_EQ(m_error.nCode, ApplyCode::Other);
    EXPECT_EQ(outside.Read("elsewhere.vrk"), before);
}

// A merge killed at any point is undone by the next start's staging check, byte for byte,
// and the merge done again gives the expected content.
class KilledMerge : public PackageMergeTest {
protected:
    void SetUp() override {
        PackageMergeTest::SetUp();
        for (int i = 0; i < 20; ++i)
            m_package.push_back({'p' + std::to_string(i), testsupport::RandomBytes(1 << 20, i)});
        for (int i = 0; i < 4; ++i)
            m_source.push_back(
                {'s' + std::to_string(i), testsupport::RandomBytes(1 << 20, 100 + i)});
        m_source.push_back({"p3", "a newer p3"});
        Make(m_package, m_source);
        m_packageBytes = m_dir.Read("vx/dictionary.vrk");
        m_sourceBytes = m_dir.Read("vx/dictionary.vrk.source");
    }
    // Merges in a child that is killed once the merge has posted that many notifications.
    void MergeKilledAfter(size_t posts) {
        m_queue.TakeAll(); // the child counts only its own
        EXPECT_EXIT(
            {
                size_t seen = 0;
                m_queue.SetWakeUp([&] {
                    seen += m_queue.TakeAll().size();
                    if (seen >= posts)
                        raise(SIGKILL);
                });
                Merge();
                raise(SIGKILL); // past the end: the merge is complete
            },
            ::testing::KilledBySignal(SIGKILL), "");
    }
    // The merge gives the same bytes every time: what a whole merge gave once is the measure.
    void TakeMergedBytes() {
        ASSERT_TRUE(Merge()) << m_error.strText;
        PackageEntries expected = m_package;
        expected.insert(expected.end(), m_source.begin(), m_source.end());
        ASSERT_EQ(testsupport::ReadPackage(Package()), expected);
        m_mergedBytes = m_dir.Read("vx/dictionary.vrk");
        m_dir.Write("vx/dictionary.vrk", m_packageBytes);
        m_dir.Write("vx/dictionary.vrk.source", m_sourceBytes);
    }
    // The next start's staging check, then the merge done again. (Whole files are compared
    // with == so that a failure does not print them.)
    void ExpectRecoveredAndMergedAgain() {
        CStaging(m_notifier, STAGING_PAUSES{0}).CheckStaging();
        EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk") == m_packageBytes);
        EXPECT_FALSE(Exists("vx/dictionary.vrk.journal"));
        m_dir.Write("vx/dictionary.vrk.source", m_sourceBytes);
        ASSERT_TRUE(Merge()) << m_error.strText;
        EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk") == m_mergedBytes);
        m_dir.Write("vx/dictionary.vrk", m_packageBytes);
        m_dir.Write("vx/dictionary.vrk.source", m_sourceBytes);
    }

    PackageEntries m_package, m_source;
    std::string m_packageBytes, m_sourceBytes, m_mergedBytes;
};

TEST_F(KilledMerge, IsUndoneAtTheNextStart) {
    // How many notifications a whole merge posts, so that the kills spread over all of it.
    TakeMergedBytes();
    const size_t posts = m_queue.TakeAll().size();
    ASSERT_GT(posts, 10u);
    for (size_t killAt = 1; killAt <= posts; ++killAt) {
        SCOPED_TRACE("killed after " + std::to_string(killAt) + " of " + std::to_string(posts));
        MergeKilledAfter(killAt);
        ExpectRecoveredAndMergedAgain();
    }
    // Killed once the merge was complete: its journal is gone and nothing is undone.
    MergeKilledAfter(std::numeric_limits<size_t>::max());
    EXPECT_FALSE(Exists("vx/dictionary.vrk.journal"));
    CStaging(m_notifier, STAGING_PAUSES{0}).CheckStaging();
    EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk") == m_mergedBytes);
}

// A kill while the journal is written leaves it cut short, the package not yet touched: the
// torn journal is dropped and the package stays. A complete journal restores the package
// whatever the kill left of its new entries.
TEST_F(KilledMerge, TornAndCompleteJournals) {
    TakeMergedBytes();
    // The journal a merge writes, and the package cut where the merge began appending.
    zip::CZipArchive archive;
    ASSERT_TRUE(zip::OpenPackage(archive, Package(), zip::OpenMode::Read));
    const uint64_t directory = archive.DirectoryOffset();
    archive.Close();
    const std::string journalPath = m_dir.Path() + "vx/dictionary.vrk.journal";
    {
        platform::CFileDescriptor journal(open(journalPath.c_str(), O_RDWR | O_CREAT, 0600));
        platform::CFileDescriptor package(open(Package().c_str(), O_RDONLY));
        ASSERT_TRUE(
            zip::WriteJournal(journal.Get(), package.Get(), directory, m_packageBytes.size()));
    }
    const std::string journal = m_dir.Read("vx/dictionary.vrk.journal");
    const size_t cuts[] = {0, 3, 8, 20, 24, 100, journal.size() / 2, journal.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE("journal cut at " + std::to_string(cut));
        m_dir.Write("vx/dictionary.vrk.journal", journal.substr(0, cut));
        m_dir.Write("vx/dictionary.vrk", m_packageBytes);
        ExpectRecoveredAndMergedAgain();
    }
    const struct {
        const char* what;
        std::string package; // what the kill left of the package
    } complete[] = {
        {"cut off", m_packageBytes.substr(0, directory)},
        {"half appended", m_packageBytes.substr(0, directory) + std::string(5000, 'x')},
        {"not yet touched", m_packageBytes},
    };
    for (const auto& c : complete) {
        SCOPED_TRACE(c.what);
        m_dir.Write("vx/dictionary.vrk.journal", journal);
        m_dir.Write("vx/dictionary.vrk", c.package);
        ExpectRecoveredAndMergedAgain();
    }
    // Only a journal beside its package, with its header, counts.
    m_dir.Write("vx/other.vrk.journal", journal);
    m_dir.Write("vx/notes.journal", "a file of the game");
    CStaging(m_notifier, STAGING_PAUSES{0}).CheckStaging();
    EXPECT_EQ(m_dir.Read("vx/notes.journal"), "a file of the game");
    EXPECT_TRUE(Exists("vx/other.vrk.journal"));
    std::string flipped = journal;
    flipped[journal.size() / 2] ^= 1;
    m_dir.Write("vx/dictionary.vrk.journal", flipped);
    m_dir.Write("vx/dictionary.vrk", m_packageBytes);
    CStaging(m_notifier, STAGING_PAUSES{0}).CheckStaging();
    EXPECT_TRUE(m_dir.Read("vx/dictionary.vrk") == m_packageBytes);
    EXPECT_FALSE(Exists("vx/dictionary.vrk.journal"));
}

} // namespace
