/*
 * Tests CNotifier, which turns the worker's progress into NOTIFICATION entries on a
 * CNotificationQueue. Several Post methods compare the new value with a record held per queue,
 * shared by every notifier of that queue, and drop a repeat. Text posts carry their own copy of
 * the string. SetStatus and SetItemProgress build status texts and percentages on top of the Post
 * methods, while PostDirect skips the records altogether. Drain takes everything queued and
 * renders each entry, so a test compares the posts as strings in order.
 */
#include "updater/worker/Notifier.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/MessageBox.h"

namespace {

// Renders an entry as message(value,total) and appends the text only when it is non-empty, for
// example "2029(0,0,'Checking')".
std::string Describe(const NOTIFICATION& n) {
    return std::to_string(n.nMessage) + "(" + std::to_string(n.nValue) + "," +
           std::to_string(n.nTotal) + (n.strText.empty() ? "" : ",'" + n.strText + "'") + ")";
}

std::vector<std::string> Drain(CNotificationQueue& queue) {
    std::vector<std::string> posted;
    for (const NOTIFICATION& n : queue.TakeAll())
        posted.push_back(Describe(n));
    return posted;
}

using Posts = std::vector<std::string>;

// A queue's records start at -1 and empty; every notifier of the queue shares them, and
// another queue has its own.
TEST(Notifier, RecordsBelongToTheQueue) {
    CNotificationQueue queue;
    CNotifier notifier(queue);
    // These equal the starting records of -1 and an empty text, so each one counts as a repeat and
    // nothing is queued.
    notifier.PostItemProgress(-1);
    notifier.PostTransferCount(-1, 10, 0);
    notifier.PostOverallProgress(-1);
    notifier.PostStatusText("");
    EXPECT_EQ(Drain(queue), Posts{});

    notifier.PostStatusText("Checking");
    // A fresh notifier on the same queue sees the record left by the first one, so its identical
    // text is dropped.
    CNotifier(queue).PostStatusText("Checking");
    EXPECT_EQ(Drain(queue), Posts{"2029(0,0,'Checking')"});
    CNotificationQueue other;
    CNotifier(other).PostStatusText("Checking");
    EXPECT_EQ(Drain(other), Posts{"2029(0,0,'Checking')"});
}

TEST(Notifier, RepeatsAreDropped) {
    CNotificationQueue queue;
    CNotifier notifier(queue);
    notifier.PostItemProgress(40);
    notifier.PostItemProgress(40);
    notifier.PostItemProgress(41);
    // Only a value equal to the last one recorded is dropped; 40 after 41 is posted again.
    notifier.PostItemProgress(40);
    EXPECT_EQ(Drain(queue), (Posts{"2025(40,0)", "2025(41,0)", "2025(40,0)"}));

    notifier.PostOverallProgress(7);
    notifier.PostOverallProgress(7);
    EXPECT_EQ(Drain(queue), Posts{"2028(7,0)"});

    // One record for both kinds, and only done is compared.
    notifier.PostTransferCount(1000, 5000, 0);
    notifier.PostTransferCount(1000, 7, 1);
    notifier.PostTransferCount(3, 7, 1);
    notifier.PostTransferCount(4, 7, 2); // no such kind: nothing, but 4 is recorded
    // Equals the 4 recorded by the previous call, so it is dropped.
    notifier.PostTransferCount(4, 7, 1);
    EXPECT_EQ(Drain(queue), (Posts{"2026(1000,5000)", "2027(3,7)"}));

    // Byte counts past 2 GiB arrive whole.
    notifier.PostTransferCount(5000000000, 6000000000, 0);
    EXPECT_EQ(Drain(queue), Posts{"2026(5000000000,6000000000)"});
}

TEST(Notifier, TextsTravelAsTheirOwnCopies) {
    CNotificationQueue queue;
    CNotifier notifier(queue);
    std::string text = "Downloading";
    notifier.PostStatusText(text);
    // The queued entry keeps the text it was posted with, so changing the string afterwards does
    // not alter it.
    text = "Updating";
    notifier.PostStatusText(text);
    notifier.PostStatusText("Downloading");
    notifier.PostStatusText("Downloading");
    EXPECT_EQ(Drain(queue), (Posts{"2029(0,0,'Downloading')", "2029(0,0,'Updating')",
                                   "2029(0,0,'Downloading')"}));

    // Button texts and revisions are not compared with any record: both repeats appear in the
    // expected posts.
    notifier.PostButtonText("Start");
    notifier.PostButtonText("Start");
    notifier.PostVersion(2.0f);
    notifier.PostRevision(1234);
    notifier.PostRevision(1234);
    EXPECT_EQ(Drain(queue), (Posts{"2030(0,0,'Start')", "2030(0,0,'Start')", "2031(0,0,'ver 2.0')",
                                   "2032(0,0,'rev 1234')", "2032(0,0,'rev 1234')"}));
}

TEST(Notifier, Compositions) {
    CNotificationQueue queue;
    CNotifier notifier(queue);
    // The second argument is appended in single quotes; an empty one leaves the first text alone.
    notifier.SetStatus("Downloading", "1234.zip");
    notifier.SetStatus("Downloading", "");
    EXPECT_EQ(Drain(queue),
              (Posts{"2029(0,0,'Downloading '1234.zip'')", "2029(0,0,'Downloading')"}));

    // The percent is done×100/total rounded down, so 1/3 gives 33. A total of 0 gives 0 instead of
    // dividing. The last row gives 99, showing that counts past 32 bits are handled without
    // wrapping.
    const struct {
        uint64_t done, total;
        const char* posted;
    } cases[] = {
        {1, 3, "2025(33,0)"},
        {5, 0, "2025(0,0)"},
        {0, 9, nullptr}, // 0 again: dropped as a repeat
        {3, 3, "2025(100,0)"},
        {5000000000, 10000000000, "2025(50,0)"},
        {4294967295, 4294967296, "2025(99,0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        notifier.SetItemProgress(c.done, c.total);
        EXPECT_EQ(Drain(queue), c.posted ? Posts{c.posted} : Posts{});
    }
}

TEST(Notifier, DirectPostsBypassTheRecords) {
    CNotificationQueue queue;
    CNotifier notifier(queue);
    notifier.PostItemProgress(10);
    // PostDirect neither reads nor updates the record. The later PostItemProgress(10) still finds
    // 10 recorded and is dropped, leaving exactly three posts.
    notifier.PostDirect(WM_ITEM_PROGRESS, 10, 0);
    notifier.PostDirect(WM_ITEM_PROGRESS, 10, 0);
    notifier.PostItemProgress(10);
    EXPECT_EQ(Drain(queue), (Posts{"2025(10,0)", "2025(10,0)", "2025(10,0)"}));
}

TEST(Notifier, QueueWakesItsReader) {
    CNotificationQueue queue;
    int wakeUps = 0;
    queue.SetWakeUp([&] { ++wakeUps; });
    // An empty queue makes WaitForPost return false once its short wait ends. After one post it
    // returns true, and the wake-up callback has run once.
    EXPECT_FALSE(queue.WaitForPost(1));
    CNotifier(queue).PostButtonText("Update");
    EXPECT_TRUE(queue.WaitForPost(1));
    EXPECT_EQ(wakeUps, 1);
}

// Without a box set, the report is the caller's text, the errno value and its system message on
// one line, and the process exits with errno as its code. With a box set, only the box's output
// appears, showing it is given the caption "Error" and the Error icon.
TEST(ReportSystemError, ShowsTheErrorAndEndsWithItsCode) {
    EXPECT_EXIT(
        {
            errno = ENOENT;
            ReportSystemError("CFinder::Init()");
        },
        ::testing::ExitedWithCode(ENOENT),
        "^CFinder::Init\\(\\) failed with error 2: No such file or directory\n$");
    // The box's caption and icon, as the box itself is given them.
    class CCaptionBox final : public platform::IMessageBox {
    public:
        platform::BoxAnswer Show(std::string_view caption, std::string_view, platform::BoxIcon icon,
                                 platform::BoxButtons, platform::BoxAnswer answer) override {
            std::fprintf(stderr, "[%s %d]", std::string(caption).c_str(), static_cast<int>(icon));
            return answer;
        }
    };
    EXPECT_EXIT(
        {
            platform::SetMessageBox(std::make_unique<CCaptionBox>());
            errno = EACCES;
            ReportSystemError("x");
        },
        ::testing::ExitedWithCode(EACCES),
        "^\\[Error " + std::to_string(static_cast<int>(platform::BoxIcon::Error)) + "\\]$");
}

} // namespace
