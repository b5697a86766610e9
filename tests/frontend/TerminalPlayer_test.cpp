#include "frontend/TerminalPlayer.h"

#include <gtest/gtest.h>

namespace {

// Without a terminal, the face writes plain lines; outside text in them cannot steer the
// terminal that shows the log.
TEST(TerminalPlayer, LinesShowControlBytesAsMarks) {
    frontend::CTerminalPlayer player(false);
    player.SetVariable("status", "Merging '\x1b]0;owned\x07\x1b[2Jx.vrk'");
    player.SetVariable("Btn_Up_Text", "Start\xc2\x9b"
                                      "31m");
    testing::internal::CaptureStdout();
    player.Pump(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "status: Merging '?]0;owned??[2Jx.vrk'\nprogress: 0%\nbutton: Start?31m\n");
    // What the window reads back is the text as it was set.
    EXPECT_EQ(player.GetVariable("status"), "Merging '\x1b]0;owned\x07\x1b[2Jx.vrk'");
}

// The transfer's speed follows the file's bytes on the terminal's screen; the plain lines
// written without a terminal stay as they were.
TEST(TerminalPlayer, TheSpeedShowsOnTheScreenOnly) {
    for (const bool terminal : {true, false}) {
        frontend::CTerminalPlayer player(terminal);
        player.SetVariable("p2", "1.536KB/2.048KB");
        player.SetVariable("speed", "1.25 MB/s  0:42");
        testing::internal::CaptureStdout();
        player.Pump(0);
        const std::string shown = testing::internal::GetCapturedStdout();
        EXPECT_EQ(shown.find("] 1.536KB/2.048KB  1.25 MB/s  0:42\n") != std::string::npos, terminal)
            << shown;
        EXPECT_EQ(shown.find("MB/s") != std::string::npos, terminal) << shown;
    }
}

} // namespace
