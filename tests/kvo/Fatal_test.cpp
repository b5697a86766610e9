/*
 * Checks that a fatal report goes through the platform message box as a single warning box with an
 * Ok button. Its text is the message, a space, and the site number in parentheses, and its caption
 * is the program's name. The exiting form prints that same text to stderr and then ends with exit
 * code zero instead of a failure code.
 */
#include "kvo/Fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "support/RecordingBox.h"

namespace {

TEST(FatalReport, ShowsTextAndSiteCaptionedWithTheProgramName) {
    // While boxes is alive, it collects each box that would be shown, for the checks below.
    testsupport::CRecordingBoxes boxes;
    EXPECT_TRUE(kvo::ReportFatal("Config", 91,
                                 "There is not a updater.config.xml. Reinstall "
                                 "Veltrane!"));
    std::vector<testsupport::SHOWN_BOX> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].strText, "There is not a updater.config.xml. Reinstall Veltrane! (91)");
    // The test program is named kvo_test, which is why the caption equals ApplicationName.
    EXPECT_EQ(shown[0].strCaption, "kvo_test");
    EXPECT_EQ(shown[0].strCaption, platform::ApplicationName());
    EXPECT_EQ(shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(shown[0].buttons, platform::BoxButtons::Ok);
}

TEST(FatalReport, EmptyMessageShowsOnlyTheSite) {
    testsupport::CRecordingBoxes boxes;
    kvo::ReportFatal("Option", 65, "");
    // The separating space is kept even with no message, giving " (65)".
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" (65)"});
}

TEST(FatalReportAndExit, EndsWithExitCodeZeroAfterTheBox) {
    // EXPECT_EXIT runs the block in a child process and matches its stderr against the whole
    // expected line.
    EXPECT_EXIT(
        {
            // No terminal to wait on: the box goes on at once.
            if (!std::freopen("/dev/null", "r", stdin))
                std::abort();
            kvo::ReportFatalAndExit("Revision", 14, "cannot open");
        },
        ::testing::ExitedWithCode(0), "^cannot open \\(14\\)\n$");
}

} // namespace
