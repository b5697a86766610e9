/*
 * Checks fatal reporting by swapping the process-wide message box for a recorder during each
 * fixture test and putting the previous box back afterwards. ReportFatal's box must show the
 * message followed by the site in parentheses, captioned with the program's name, with a warning
 * icon and an OK button. ReportFatalAndExit runs in a death test that expects exit code 0 and the
 * same text on stderr.
 */
#include "kvo/Fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace {

struct SHOWN_BOX {
    std::string strCaption;
    std::string strText;
    platform::BoxIcon icon;
    platform::BoxButtons buttons;
};

class CRecordingBox final : public platform::IMessageBox {
public:
    explicit CRecordingBox(std::vector<SHOWN_BOX>& shown) : m_shown(shown) {}
    platform::BoxAnswer Show(std::string_view caption, std::string_view text,
                             platform::BoxIcon icon, platform::BoxButtons buttons,
                             platform::BoxAnswer) override {
        // The views refer to the caller's strings, so they are copied before the call returns.
        m_shown.push_back({std::string(caption), std::string(text), icon, buttons});
        // Answers Ok, as a user closing the box would.
        return platform::BoxAnswer::Ok;
    }

private:
    std::vector<SHOWN_BOX>& m_shown;
};

class FatalReport : public ::testing::Test {
protected:
    void SetUp() override {
        // SetMessageBox hands back the box it replaces; TearDown restores it so later tests see
        // the usual box.
        m_previous = platform::SetMessageBox(std::make_unique<CRecordingBox>(m_shown));
    }
    void TearDown() override { platform::SetMessageBox(std::move(m_previous)); }

    std::vector<SHOWN_BOX> m_shown;
    std::unique_ptr<platform::IMessageBox> m_previous;
};

TEST_F(FatalReport, ShowsTextAndSiteCaptionedWithTheProgramName) {
    EXPECT_TRUE(kvo::ReportFatal("Config", 91,
                                 "There is not a updater.config.xml. Reinstall "
                                 "Veltrane!"));
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].strText, "There is not a updater.config.xml. Reinstall Veltrane! (91)");
    EXPECT_EQ(m_shown[0].strCaption, "kvo_test");
    EXPECT_EQ(m_shown[0].strCaption, platform::ApplicationName());
    EXPECT_EQ(m_shown[0].icon, platform::BoxIcon::Warning);
    EXPECT_EQ(m_shown[0].buttons, platform::BoxButtons::Ok);
}

TEST_F(FatalReport, EmptyMessageShowsOnlyTheSite) {
    kvo::ReportFatal("Option", 65, "");
    ASSERT_EQ(m_shown.size(), 1u);
    // Even with no message the site keeps its leading space.
    EXPECT_EQ(m_shown[0].strText, " (65)");
}

TEST(FatalReportAndExit, EndsWithExitCodeZeroAfterTheBox) {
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
