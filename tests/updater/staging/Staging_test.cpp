/*
 * Tests the staging recovery in CStaging against a real folder tree. Make builds the tree from a
 * path-to-content map, the call under test runs, and Files reads the tree back so the two maps can
 * be compared. Drain turns the notifications CStaging posted into strings, so progress and status
 * can be checked in order. The same base folder is reused within a test, so later steps see what
 * earlier steps left behind. The last test checks the CFileFinder walk itself, along with the
 * CCounter and CFinder searches built on it.
 */
#include "updater/staging/Staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "support/InstalledBase.h"
#include "updater/staging/Walkers.h"

namespace {

namespace fs = std::filesystem;

// A tree as "path" -> "content"; a path ending in "!" names a read-only file, one ending in
// "/" an empty folder.
using Tree = std::map<std::string, std::string>;

class StagingTest : public testsupport::InstalledBase {
protected:
    // Relies on std::map ordering only for determinism. The suffix markers are stripped before
    // writing, so "a.dll!" becomes a read-only "a.dll" and "x.source/" an empty folder named
    // "x.source".
    void Make(const Tree& tree) {
        for (const auto& [path, content] : tree) {
            if (path.back() == '/') {
                fs::create_directories(m_dir.Path() + path);
            } else if (path.back() == '!') {
                std::string file = m_dir.Write(path.substr(0, path.size() - 1), content);
                // Read-only staging files are made so the cases can show CheckStaging still
                // removes or moves them.
                chmod(file.c_str(), 0444);
            } else {
                m_dir.Write(path, content);
            }
        }
    }

    // Every file below the base directory but the configuration, with its content.
    Tree Files() const {
        // Keys are relative to the base, e.g. "sub/b.txt". Folders never appear, so an empty
        // folder left behind cannot be seen here.
        Tree files;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path())) {
            std::string path = fs::relative(entry.path(), m_dir.Path()).string();
            // The configuration is left out because every case writes one, and it is not part of
            // any expected tree.
            if (entry.is_regular_file() && path != "updater.config.xml")
                files[path] = m_dir.Read(path);
        }
        return files;
    }

    // A status-text message becomes its text and any other message its number in decimal, so a
    // rollback reads as "text of Repairing", "0", "50", "100".
    std::vector<std::string> Drain() {
        std::vector<std::string> posted;
        for (const NOTIFICATION& n : m_queue.TakeAll())
            posted.push_back(n.nMessage == WM_STATUS_TEXT ? n.strText : std::to_string(n.nValue));
        return posted;
    }

    // Members are initialised in declaration order, so the queue exists before the notifier that
    // takes it, and the notifier before the staging object.
    CNotificationQueue m_queue;
    CNotifier m_notifier{m_queue};
    CStaging m_staging{m_notifier, STAGING_PAUSES{0}};
};

TEST_F(StagingTest, CheckBringsEachStateToCleanOrStops) {
    const struct {
        const char* label;
        Tree before;
        // When site is non-zero the process must stop before touching anything, so the expected
        // tree is the before tree.
        Tree after; // ignored when site != 0
        // The number expected in parentheses after the PrefixError text; 0 means CheckStaging
        // should return normally.
        int site;
    } cases[] = {
        {"clean tree",
         {{"a.dll", "A"}, {"sub/b.txt", "B"}},
         {{"a.dll", "A"}, {"sub/b.txt", "B"}},
         0},
        {"sources and temps are deleted, read-only too",
         {{"a.dll", "A"}, {"a.dll.source", "S"}, {"vx/x.vrk.temp!", "T"}, {"vx/x.vrk", "X"}},
         {{"a.dll", "A"}, {"vx/x.vrk", "X"}},
         0},
        {"a backup without its target is moved back",
         {{"a.dll.backup", "old"}},
         {{"a.dll", "old"}},
         0},
        {"a backup replaces its target",
         {{"a.dll", "new"}, {"d/a.dll.backup!", "old"}},
         {{"a.dll", "new"}, {"d/a.dll", "old"}},
         0},
        {"roll forward",
         {{"a.dll", "new"},
          {"a.dll.backup", "old"},
          {"b.dll", "newb"},
          {"b.dll.arrange", "oldb"},
          {"c.dll.source", "S"}},
         {{"a.dll", "new"}, {"b.dll", "newb"}},
         0},
        {"copying with backup: deleted, then rolled back",
         {{"x.dll", "half"}, {"x.dll.copying", "half"}, {"x.dll.backup", "old"}},
         {{"x.dll", "old"}},
         0},
        {"copying alone is deleted", {{"x.dll.copying", "half"}}, {}, 0},
        {"copying with arrange stops", {{"x.copying", "c"}, {"y.arrange", "a"}}, {}, 685},
        {"names with a suffix in the middle stay",
         {{"ui.template.xml", "U"}, {"notes.source.txt", "N"}},
         {{"ui.template.xml", "U"}, {"notes.source.txt", "N"}},
         0},
        {".svn is neither searched nor touched",
         {{".svn/a.dll.backup", "B"}, {"sub/.SVN/x.source", "S"}, {"sub/y.dll", "Y"}},
         {{".svn/a.dll.backup", "B"}, {"sub/.SVN/x.source", "S"}, {"sub/y.dll", "Y"}},
         0},
        {"nested folders",
         {{"d1/d2/d3/f.backup", "old"}, {"d1/d2/g.temp", "t"}},
         {{"d1/d2/d3/f", "old"}},
         0},
        {"folders are not staging files",
         {{"sub.backup/f.txt", "F"}, {"x.source/", ""}},
         {{"sub.backup/f.txt", "F"}},
         0},
        {"suffixes and targets without regard to case",
         {{"a.dll", "new"}, {"A.DLL.BACKUP", "old"}, {"Z.TEMP", "t"}},
         {{"a.dll", "old"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir previous;
        // Every case starts from an empty base holding only an empty configuration, so no file
        // from an earlier case can change the outcome.
        fs::remove_all(m_dir.Path());
        fs::create_directories(m_dir.Path());
        m_dir.Write("updater.config.xml", "");
        Make(c.before);
        if (c.site) {
            // EXPECT_EXIT runs the call in a child process. Its file changes would still be
            // visible afterwards, which is why the tree is compared below.
            EXPECT_EXIT(m_staging.CheckStaging(), ::testing::ExitedWithCode(0),
                        "text of PrefixError \\(" + std::to_string(c.site) + "\\)");
            Tree unchanged;
            // The "!" marker is not part of the real name, so "vx/x.vrk.temp!" is expected back as
            // "vx/x.vrk.temp".
            for (const auto& [path, content] : c.before)
                unchanged[path.back() == '!' ? path.substr(0, path.size() - 1) : path] = content;
            EXPECT_EQ(Files(), unchanged);
        } else {
            m_staging.CheckStaging();
            EXPECT_EQ(Files(), c.after);
        }
    }
}

TEST_F(StagingTest, RollbackShowsRepairingAndProgress) {
    Make({{"a.dll.backup", "1"}, {"sub/b.dll.backup", "2"}});
    m_staging.CheckStaging();
    // With two backups the progress after the Repairing text is expected as 0 before the first
    // restore, 50 after one of two, and 100 at the end.
    EXPECT_EQ(Drain(), (std::vector<std::string>{"text of Repairing", "0", "50", "100"}));
    EXPECT_EQ(Files(), (Tree{{"a.dll", "1"}, {"sub/b.dll", "2"}}));
}

TEST_F(StagingTest, CleanCheckPostsOnlyTheEnd) {
    Make({{"a.dll", "A"}});
    m_staging.CheckStaging();
    // A tree with nothing to repair must post no Repairing text, only the final 100.
    EXPECT_EQ(Drain(), std::vector<std::string>{"100"});
}

TEST_F(StagingTest, CommitStepRollsForward) {
    // Here the .source file is expected to go together with the committed backup; c.txt has no
    // staging suffix and must survive.
    Make({{"a.dll", "new"}, {"a.dll.backup", "old"}, {"b.dll.source", "s"}, {"c.txt", "c"}});
    m_staging.CommitStep();
    EXPECT_EQ(Files(), (Tree{{"a.dll", "new"}, {"c.txt", "c"}}));
    // Nothing to commit: nothing happens, and no .source is touched.
    Make({{"d.dll.source", "s"}});
    m_staging.CommitStep();
    EXPECT_EQ(Files(), (Tree{{"a.dll", "new"}, {"c.txt", "c"}, {"d.dll.source", "s"}}));
}

TEST_F(StagingTest, InconsistentProtocolStops) {
    // With no staging files present, each call stops at its own site: 291 for FinishArrange and
    // 271 for RestoreBackups.
    EXPECT_EXIT(m_staging.FinishArrange(), ::testing::ExitedWithCode(0), "\\(291\\)");
    EXPECT_EXIT(m_staging.RestoreBackups(), ::testing::ExitedWithCode(0), "\\(271\\)");
    Make({{"a.backup", "b"}, {"c.arrange", "a"}});
    // A backup alongside an arrange file is a mixed state, expected to stop at 274 rather than
    // restore anything.
    EXPECT_EXIT(m_staging.RestoreBackups(), ::testing::ExitedWithCode(0), "\\(274\\)");
    // A backup whose committed name is taken cannot be committed.
    Make({{"a.arrange", "taken"}});
    // At this point a.backup and c.arrange remain from above, and a.arrange occupies the name. The
    // exit code is the errno, EEXIST (17).
    EXPECT_EXIT(m_staging.FinishArrange(), ::testing::ExitedWithCode(EEXIST),
                "^CRenamer::OnFindFile\\(\\) failed with error 17: File exists\n$");
    // The stop must leave the occupying file's content untouched.
    EXPECT_EQ(m_dir.Read("a.arrange"), "taken");
}

// Records the walk: files as they are met, folders once their subtree is done.
class CRecordingFinder : public CFileFinder {
public:
    // An empty stopAt matches no real file name, so that finder walks everything.
    explicit CRecordingFinder(std::string stopAt) : m_stopAt(std::move(stopAt)) {}
    std::vector<std::string> m_visits;

protected:
    bool OnFindFile(const FIND_DATA& file) override {
        m_visits.push_back(file.strName);
        // Returning false asks the walk to stop after this file.
        return file.strName != m_stopAt;
    }
    bool OnFindDirectory(const FIND_DATA& folder) override {
        m_visits.push_back(folder.strName + "/");
        return true;
    }

private:
    std::string m_stopAt;
};

TEST_F(StagingTest, WalkOrderAndStops) {
    // The configuration is removed so only the tree made below is counted.
    fs::remove(m_dir.Path() + "updater.config.xml");
    Make({{"top.txt", ""},
          {"s1/a.backup", ""},
          {"s2/b.backup", ""},
          {"s2/c/d.txt", ""},
          {"e/", ""}});

    CRecordingFinder all("");
    EXPECT_TRUE(all.Find(m_dir.Path()));
    std::vector<std::string> visits = all.m_visits;
    // Gives the index of a recorded name, or the list's size when the name was never visited.
    auto at = [&](const std::string& name) {
        return std::find(visits.begin(), visits.end(), name) - visits.begin();
    };
    // Four files (top.txt, a.backup, b.backup, d.txt) plus four folders (s1, s2, c, e) give 8.
    EXPECT_EQ(visits.size(), 8u);
    EXPECT_EQ(at("top.txt"), 0); // the folder's files before any sub-folder
    EXPECT_LT(at("d.txt"), at("c/"));
    EXPECT_LT(at("c/"), at("s2/"));
    // b.backup is a file of s2 and d.txt is inside s2's sub-folder c, so this checks files come
    // before sub-folders at every level.
    EXPECT_LT(at("b.backup"), at("d.txt"));

    // A stop ends its folder only: the next sub-folder is still walked.
    CRecordingFinder stopping("a.backup");
    // A stop in s1 still returns true overall, and b.backup in s2 must still be reached.
    EXPECT_TRUE(stopping.Find(m_dir.Path()));
    EXPECT_NE(std::find(stopping.m_visits.begin(), stopping.m_visits.end(), "b.backup"),
              stopping.m_visits.end());
    // A stop in the folder itself ends the walk there.
    CRecordingFinder atTop("top.txt");
    // Only top.txt is recorded because top-level files come first and the stop ends the whole
    // walk.
    EXPECT_FALSE(atTop.Find(m_dir.Path()));
    EXPECT_EQ(atTop.m_visits, std::vector<std::string>{"top.txt"});

    CCounter counter;
    // The suffix is given in upper case yet is expected to match both lower-case .backup files
    // made above.
    counter.Init(".BACKUP");
    EXPECT_EQ(counter.m_nCount, 2);
    CFinder finder;
    finder.Init(".backup");
    EXPECT_TRUE(finder.m_bFound);
    // The same finder is reused; Init must reset m_bFound, since no .arrange file exists.
    finder.Init(".arrange");
    EXPECT_FALSE(finder.m_bFound);

    // An empty folder: true, no callback.
    CRecordingFinder empty("");
    // Walks only the empty folder "e", so neither callback has anything to record.
    EXPECT_TRUE(empty.Find(m_dir.Path() + "e"));
    EXPECT_TRUE(empty.m_visits.empty());
}

} // namespace
