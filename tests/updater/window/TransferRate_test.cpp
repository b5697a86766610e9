// The speed and time left shown for a transfer, from byte counts at given times.
#include "updater/window/TransferRate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct COUNT {
    uint32_t nMs;
    int64_t nDone, nTotal;
};

// The text once the counts have arrived, read at a time.
std::string TextAfter(const std::vector<COUNT>& counts, uint32_t readMs) {
    CTransferRate rate;
    for (const COUNT& c : counts)
        rate.Count(c.nDone, c.nTotal, c.nMs);
    return rate.Text(readMs);
}

TEST(TransferRate, SpeedAndTimeLeft) {
    const struct {
        const char* what;
        std::vector<COUNT> counts;
        uint32_t readMs;
        const char* text;
    } cases[] = {
        {"nothing yet", {}, 5000, ""},
        {"under a second known", {{0, 0, 10'000'000}, {900, 900'000, 10'000'000}}, 900, ""},
        {"steady 1 MB/s",
         {{0, 0, 10'000'000}, {1000, 1'000'000, 10'000'000}, {2000, 2'000'000, 10'000'000}},
         2000,
         "1.00 MB/s  0:08"},
        {"bytes per second", {{0, 0, 1000}, {2000, 500, 1000}}, 2000, "250 B/s  0:02"},
        {"kilobytes, minutes",
         {{0, 0, 9'000'000}, {1000, 12'345, 9'000'000}},
         1000,
         "12.3 KB/s  12:08"},
        {"hours",
         {{0, 0, 4'000'000'000}, {1000, 250'000, 4'000'000'000}},
         1000,
         "250 KB/s  4:26:39"},
        {"rounded up to the next unit",
         {{0, 0, 100'000'000}, {1000, 999'600, 100'000'000}},
         1000,
         "1.00 MB/s  1:39"},
        {"rounded up to fewer decimals",
         {{0, 0, 100'000'000}, {1000, 9'996'000, 100'000'000}},
         1000,
         "10.0 MB/s  0:09"},
        {"gigabytes",
         {{0, 0, 100'000'000'000}, {1000, 2'500'000'000, 100'000'000'000}},
         1000,
         "2.50 GB/s  0:39"},
        // Only the last three seconds count: a fast start no longer lifts the speed.
        {"smoothed over the span",
         {{0, 0, 100'000'000},
          {1000, 50'000'000, 100'000'000},
          {2000, 51'000'000, 100'000'000},
          {3000, 52'000'000, 100'000'000},
          {4000, 53'000'000, 100'000'000},
          {5000, 54'000'000, 100'000'000}},
         5000,
         "1.00 MB/s  0:46"},
        // A stall: the speed falls while nothing arrives, then nothing is known.
        {"stalling", {{0, 0, 10'000'000}, {1000, 1'000'000, 10'000'000}}, 2000, "500 KB/s  0:18"},
        {"stalled", {{0, 0, 10'000'000}, {1000, 1'000'000, 10'000'000}}, 4500, ""},
        {"whole file", {{0, 0, 1000}, {2000, 1000, 1000}}, 2000, ""},
        {"unknown size", {{0, 0, 0}, {2000, 1000, 0}}, 2000, ""},
        // A count below the last or another total is a new file, measured afresh.
        {"next file", {{0, 0, 5000}, {2000, 4000, 5000}, {2100, 100, 5000}}, 2500, ""},
        {"other total", {{0, 0, 5000}, {2000, 4000, 5000}, {2100, 4100, 6000}}, 2500, ""},
        {"an estimate of days tells nothing",
         {{0, 0, 1'000'000'000}, {1000, 100, 1'000'000'000}},
         1000,
         ""},
        {"the clock wraps",
         {{4'294'966'296u, 0, 10'000'000}, {1000, 2'000'000, 10'000'000}},
         1000,
         "1.00 MB/s  0:08"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextAfter(c.counts, c.readMs), c.text) << c.what;
}

TEST(TransferRate, ForgettingEndsTheDisplay) {
    CTransferRate rate;
    rate.Count(0, 10'000'000, 0);
    rate.Count(2'000'000, 10'000'000, 2000);
    ASSERT_EQ(rate.Text(2000), "1.00 MB/s  0:08");
    rate.Forget();
    EXPECT_EQ(rate.Text(2000), "");
    // The same file counted on afterwards is measured afresh.
    rate.Count(2'500'000, 10'000'000, 2500);
    EXPECT_EQ(rate.Text(3000), "");
}

} // namespace
