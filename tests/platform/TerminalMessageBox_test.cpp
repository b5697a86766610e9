/*
 * Tests the terminal message box and the filter it applies to text before writing it.
 * CStdinReplaced puts another descriptor on standard input and restores the saved one when
 * destroyed. The tests point it at /dev/null to run the box with no terminal, and at the slave
 * side of a pseudo-terminal, writing answers into the master side, to run it with one. What the
 * box writes is caught by capturing standard error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/MessageBox.h"
#include "platform/TerminalText.h"

namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

// Puts another file on standard input for the life of the object.
class CStdinReplaced {
public:
    // dup keeps the original input open under a new number, so the destructor can put it back with
    // dup2. The caller may close its own descriptor straight after construction.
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
    // Standard input now holds its own copy, so this one is no longer needed.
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
        // With no terminal, only the text and a line feed are written, with no caption or prompt,
        // and the given default is the answer.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "the text\n");
        EXPECT_EQ(answer, c.expected);
    }
}

// Control characters of outside text become marks; line feeds and tabs, and so the layout of
// a report, stay.
TEST(TerminalMessageBox, ControlBytesAreShownAsMarks) {
    // ESC, BEL, DEL and CR each become one '?', and so does each two-byte UTF-8 form of a C1
    // control. Other UTF-8, such as an accented letter or a no-break space, passes unchanged.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"text\n\nname (1201)", "text\n\nname (1201)"},
        {"a\tb", "a\tb"},
        {"\x1b]0;title\x07\x1b[2J", "?]0;title??[2J"},
        {"del\x7f cr\r", "del? cr?"},
        {"csi \xc2\x9b"
         "31m, nel \xc2\x85",
         "csi ?31m, nel ?"},
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},
    };
    int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    CStdinReplaced input(devNull);
    close(devNull);
    auto box = platform::MakeTerminalMessageBox();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The filter is checked directly and through Show, which must apply it to the text it
        // writes.
        EXPECT_EQ(platform::ShownOnTerminal(c.text), c.shown);
        testing::internal::CaptureStderr();
        box->Show("caption", c.text, BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.shown) + "\n");
    }
}

// A person at a terminal: a pseudo-terminal stands in for the keyboard.
TEST(TerminalMessageBox, AtATerminalWaitsForTheAnswer) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Once this side is standard input, the box sees a terminal, and bytes written to the master
    // arrive as if typed.
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    CStdinReplaced input(slave);
    close(slave);
    auto box = platform::MakeTerminalMessageBox();

    // A line that is no answer, such as "what", is passed over until a usable one comes. Both a
    // bare "n" and a capitalised "Yes" are taken.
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
        // The answer is written before Show runs and waits in the terminal's input until the box
        // reads it.
        ASSERT_EQ(write(master, c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
        testing::internal::CaptureStderr();
        BoxAnswer answer =
            box->Show("caption", "question?", BoxIcon::Question, c.buttons, BoxAnswer::No);
        std::string shown = testing::internal::GetCapturedStderr();
        // Only the start is checked, because at a terminal the box may write a prompt after the
        // text.
        EXPECT_EQ(shown.rfind("question?\n", 0), 0u);
        EXPECT_EQ(answer, c.expected);
    }
    close(master);
}

} // namespace
