#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/MessageBox.h"

namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

// Puts another file on standard input for the life of the object.
class CStdinReplaced {
public:
    explicit CStdinReplaced(int fd) : m_saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~CStdinReplaced() {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

TEST(TerminalMessageBox, WithoutATerminalWritesTheTextAloneAndTakesTheDefault) {
    int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    CStdinReplaced input(devNull);
    close(devNull);
    auto box = platform::MakeTerminalMessageBox();

    const struct {
        BoxButtons buttons;
        BoxAnswer defaultAnswer;
        BoxAnswer expected;
    } cases[] = {
        {BoxButtons::Ok, BoxAnswer::Ok, BoxAnswer::Ok},
        {BoxButtons::YesNo, BoxAnswer::Yes, BoxAnswer::Yes},
        {BoxButtons::YesNo, BoxAnswer::No, BoxAnswer::No},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        BoxAnswer answer =
            box->Show("caption", "the text", BoxIcon::Question, c.buttons, c.defaultAnswer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "the text\n");
        EXPECT_EQ(answer, c.expected);
    }
}

// A person at a terminal: a pseudo-terminal stands in for the keyboard.
TEST(TerminalMessageBox, AtATerminalWaitsForTheAnswer) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    CStdinReplaced input(slave);
    close(slave);
    auto box = platform::MakeTerminalMessageBox();

    const struct {
        const char* typed;
        BoxButtons buttons;
        BoxAnswer expected;
    } cases[] = {
        {"\n", BoxButtons::Ok, BoxAnswer::Ok},
        {"n\n", BoxButtons::YesNo, BoxAnswer::No},
        {"what\nYes\n", BoxButtons::YesNo, BoxAnswer::Yes},
        {"\n", BoxButtons::YesNo, BoxAnswer::No}, // Enter alone takes the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(write(master, c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
        testing::internal::CaptureStderr();
        BoxAnswer answer =
            box->Show("caption", "question?", BoxIcon::Question, c.buttons, BoxAnswer::No);
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown.rfind("question?\n", 0), 0u);
        EXPECT_EQ(answer, c.expected);
    }
    close(master);
}

} // namespace
