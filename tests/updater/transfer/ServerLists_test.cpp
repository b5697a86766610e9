/*
 * Tests parsing of the server's two lists. revisions_v2.txt lines become a RevisionPlan of whole
 * archives and volumes newer than the installed revision. vrk_file_list.txt lines become a
 * VrkFileMap keyed by package name, plus one package-set revision entry. ParseRevisionLine and
 * ParseVrkFileLine are driven one line at a time, while ParseRevisionList and ParseVrkFileList
 * read a file from the fixture's folder, stop when the worker's stop flag is set and bound the
 * plan's size. Two Describe helpers flatten results into short strings so that each expectation
 * fits in one table entry.
 */
#include "updater/transfer/ServerLists.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/InstalledBase.h"
#include "support/TestWorker.h"

namespace {

// A whole entry shows as its revision alone and a volume as revision "v" volume; for example
// {false, 1234, 2} gives "1234v2".
std::string Describe(const RevisionPlan& plan) {
    std::string out;
    for (const REVISION_ENTRY& e : plan) {
        if (!out.empty())
            out += " ";
        out += e.whole ? std::to_string(e.revision)
                       : std::to_string(e.revision) + "v" + std::to_string(e.volume);
    }
    return out;
}

// Entries appear in the map's iteration order as name=whole@revision or
// name=split@revision/lastVolume.
std::string Describe(const VrkFileMap& map) {
    std::string out;
    for (const auto& [name, e] : map) {
        if (!out.empty())
            out += " ";
        out += name + "=" + (e.whole ? "whole" : "split") + "@" + std::to_string(e.revision);
        if (!e.whole)
            out += '/' + std::to_string(e.lastVolume);
    }
    return out;
}

// Parses the lines in order against installed revision 1233; "!" marks a rejected list
// (the plan then shows what was added before the rejection), and the plan is sorted as the
// list parse sorts it.
struct REVISION_CASE {
    const char* label;
    std::vector<std::string> lines;
    const char* plan;
};

// A range such as 1234.z01_z03 expands into one entry per volume. Revisions at or below 1233 are
// dropped but still checked for form. "-5" is read as the unsigned 4294967291, which lies above
// 1233.
const REVISION_CASE kRevisionCases[] = {
    {"whole entries", {"1234.zip", "1235.zip"}, "1234 1235"},
    {"only older or equal revisions", {"1232.zip", "1233.zip", "1000.z01_z03"}, ""},
    {"empty lines are skipped", {"", "1234.zip", ""}, "1234"},
    {"a volume range", {"1234.z01_z03"}, "1234v1 1234v2 1234v3"},
    {"any order gives one sorted plan",
     {"1235.zip", "1234.zip", "1234.z01_z02"},
     "1234v1 1234v2 1234 1235"},
    {"a line without .z rejects even when old", {"1234.zip", "1000.txt"}, "! 1234"},
    {"first equal to last rejects", {"1234.z01_z01"}, "!"},
    {"first above last rejects", {"1234.z03_z01"}, "!"},
    {"three pieces reject", {"1234.z01_z02_z03"}, "!"},
    {"a range beyond the ZIP format's volumes rejects", {"1234.z1_z70000"}, "!"},
    {"revisions compare unsigned", {"-5.zip"}, "4294967291"},
    {"leading spaces and text after the number", {" 1234abc.zip"}, "1234"},
};

TEST(ServerLists, RevisionLines) {
    for (const REVISION_CASE& c : kRevisionCases) {
        SCOPED_TRACE(c.label);
        RevisionPlan plan;
        bool accepted = true;
        for (const std::string& line : c.lines)
            if (!(accepted = ParseRevisionLine(1233, line, plan)))
                break;
        // RevisionEntryBefore puts a revision's volumes before its whole archive, so for example
        // 1234v1 1234v2 1234 1235.
        std::sort(plan.begin(), plan.end(), RevisionEntryBefore);
        std::string expected = c.plan;
        if (!expected.empty() && expected[0] == '!') {
            EXPECT_FALSE(accepted);
            // Strips the "! " prefix, and a lone "!" leaves an empty expectation.
            expected = expected.size() > 2 ? expected.substr(2) : "";
        } else {
            EXPECT_TRUE(accepted);
        }
        EXPECT_EQ(Describe(plan), expected);
    }
}

TEST(ServerLists, RevisionTwelveWithTwelveVolumes) {
    // The case that removing every occurrence of the revision text would break.
    RevisionPlan plan;
    // With installed revision 0, "12.z01_z12" expands to volumes 1 through 12, the last being
    // {false, 12, 12}.
    EXPECT_TRUE(ParseRevisionLine(0, "12.z01_z12", plan));
    EXPECT_EQ(plan.size(), 12u);
    EXPECT_EQ(plan.back(), (REVISION_ENTRY{false, 12, 12}));
}

TEST(ServerLists, VrkFileLines) {
    // A bare number is the package-set revision and may appear only once. A whole archive without
    // a revision prefix gets revision 0. For one name the first whole line is kept, a split line
    // replaces a whole one in either order, and backslashes separate folders.
    const struct {
        const char* label;
        std::vector<std::string> lines;
        const char* map;
        bool accepted;
    } cases[] = {
        {"package-set revision", {"1200"}, "vrk_revision=whole@1200", true},
        {"a second package-set revision rejects",
         {"1200", "1201"},
         "vrk_revision=whole@1200",
         false},
        {"whole and split archives",
         {"1200", "dictionary.zip", "1200/xml.z01_z04"},
         "dictionary=whole@0 vrk_revision=whole@1200 xml=split@1200/4",
         true},
        {"the first whole line stays", {"a.zip", "7/a.zip"}, "a=whole@0", true},
        {"split wins over whole, either order",
         {"5/a.zip", "5/a.z01_z03", "6/b.z01_z02", "6/b.zip"},
         "a=split@5/3 b=split@6/2",
         true},
        {"a broken range rejects", {"5/a.z01"}, "", false},
        {"backslash folders", {"1200\\sound.z01_z02"}, "sound=split@1200/2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VrkFileMap map;
        bool accepted = true;
        for (const std::string& line : c.lines)
            if (!(accepted = ParseVrkFileLine(line, map)))
                break;
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(Describe(map), c.map);
    }
}

class ServerListFiles : public testsupport::InstalledBase {
protected:
    void SetUp() override {
        InstalledBase::SetUp();
        // 1233 is the installed revision that ParseRevisionList compares against.
        m_dir.Write("updater.revision.txt", "1233");
    }
    testsupport::CTestWorker m_worker;
};

TEST_F(ServerListFiles, ParsesAgainstTheInstalledRevision) {
    // CRLF endings are accepted, and 1232 is dropped as not newer than 1233.
    m_dir.Write("revisions_v2.txt", "1235.zip\r\n1232.zip\r\n1234.z01_z02\r\n1234.zip\r\n");
    RevisionPlan plan = {{true, 1, 0}}; // plans are appended to
    EXPECT_TRUE(ParseRevisionList("revisions_v2.txt", plan, m_worker));
    EXPECT_EQ(Describe(plan), "1 1234v1 1234v2 1234 1235");

    m_dir.Write("vrk_file_list.txt", "1200\ndictionary.zip\n1200/xml.z01_z04");
    VrkFileMap map;
    EXPECT_TRUE(ParseVrkFileList("vrk_file_list.txt", map, m_worker));
    EXPECT_EQ(Describe(map), "dictionary=whole@0 vrk_revision=whole@1200 xml=split@1200/4");
}

// A plan past its bound fails on the line that would cross it, before its memory is spent;
// a plan right at the bound is still read.
TEST_F(ServerListFiles, PlansAreBounded) {
    std::string hugePlan;
    // 500 lines of 65534 volumes each would expand to 32767000 entries, far past kLargestPlan.
    for (int revision = 1236; revision < 1736; ++revision)
        hugePlan += std::to_string(revision) + ".z01_z65534\n";
    m_dir.Write("revisions_v2.txt", hugePlan);
    // Runs in a child so that the peak resident size covers only this parse; getrusage reports it
    // in kilobytes on Linux, so the limit is 100 MiB. The parse must fail, stay within the bound
    // and stay under that peak.
    EXPECT_EXIT(
        {
            RevisionPlan plan;
            const bool parsed = ParseRevisionList("revisions_v2.txt", plan, m_worker);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::exit(!parsed && plan.size() <= kLargestPlan && usage.ru_maxrss < 100 * 1024 ? 0
                                                                                             : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // One whole line, two ranges of 49999 volumes and another whole line make 1 + 99998 + 1 =
    // 100000 entries, which the check below requires to equal kLargestPlan.
    std::string atTheBound = "1240.zip\n";
    for (int revision = 1241; revision < 1241 + 2; ++revision)
        atTheBound += std::to_string(revision) + ".z01_z49999\n";
    atTheBound += "1250.zip\n";
    m_dir.Write("revisions_v2.txt", atTheBound);
    RevisionPlan plan;
    EXPECT_TRUE(ParseRevisionList("revisions_v2.txt", plan, m_worker));
    EXPECT_EQ(plan.size(), kLargestPlan);
    // One more whole line crosses the bound, so the list is rejected.
    m_dir.Write("revisions_v2.txt", atTheBound + "1251.zip\n");
    plan.clear();
    EXPECT_FALSE(ParseRevisionList("revisions_v2.txt", plan, m_worker));
}

TEST_F(ServerListFiles, FailuresLeaveWhatWasAdded) {
    RevisionPlan plan;
    EXPECT_FALSE(ParseRevisionList("missing.txt", plan, m_worker));
    m_dir.Write("revisions_v2.txt", "1234.zip\n1235.txt\n1236.zip\n");
    // The invalid second line ends parsing after 1234, so 1236 is never added.
    EXPECT_FALSE(ParseRevisionList("revisions_v2.txt", plan, m_worker));
    EXPECT_EQ(Describe(plan), "1234");

    // With the stop flag set, both readers fail on valid files and the map stays empty.
    m_worker.m_bStop = true;
    RevisionPlan stopped;
    m_dir.Write("prepare_revision_v2.txt", "1240.zip\n");
    EXPECT_FALSE(ParseRevisionList("prepare_revision_v2.txt", stopped, m_worker));
    VrkFileMap map;
    m_dir.Write("vrk_file_list.txt", "1200\n");
    EXPECT_FALSE(ParseVrkFileList("vrk_file_list.txt", map, m_worker));
    EXPECT_TRUE(map.empty());
}

} // namespace
