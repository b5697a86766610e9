// Message boxes without a display: the text goes to standard error; a person at a terminal
// acknowledges with Enter or answers a question with y or n. Without a terminal nobody can
// answer, so the box goes on at once with its default answer.
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/MessageBox.h"
#include "platform/TerminalText.h"

namespace platform {
namespace {

// One line from standard input without its line feed; false at the end of input.
bool ReadLine(std::string& line) {
    line.clear();
    char c;
    for (;;) {
        // Waits for a key also when the terminal is in the player's key mode, where a read
        // returns at once with nothing.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, -1) < 0 && errno != EINTR)
            return !line.empty();
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line.push_back(c);
    }
}

BoxAnswer AskYesNo(BoxAnswer defaultAnswer) {
    std::string line;
    for (;;) {
        WriteAll(STDERR_FILENO, defaultAnswer == BoxAnswer::Yes ? "[Y/n] " : "[y/N] ");
        if (!ReadLine(line))
            return defaultAnswer;
        if (line.empty())
            return defaultAnswer;
        int c = std::tolower(static_cast<unsigned char>(line[0]));
        if (c == 'y')
            return BoxAnswer::Yes;
        if (c == 'n')
            return BoxAnswer::No;
    }
}

class CTerminalMessageBox final : public IMessageBox {
public:
    BoxAnswer Show(std::string_view, std::string_view text, BoxIcon, BoxButtons buttons,
                   BoxAnswer defaultAnswer) override {
        // Boxes from two threads must not interleave their lines or answers.
        std::lock_guard lock(m_lock);
        std::string out = ShownOnTerminal(text);
        out.push_back('\n');
        WriteAll(STDERR_FILENO, out);
        if (!isatty(STDIN_FILENO))
            return buttons == BoxButtons::Ok ? BoxAnswer::Ok : defaultAnswer;
        if (buttons == BoxButtons::YesNo)
            return AskYesNo(defaultAnswer);
        std::string line;
        ReadLine(line);
        return BoxAnswer::Ok;
    }

private:
    std::mutex m_lock;
};

} // namespace

std::unique_ptr<IMessageBox> MakeTerminalMessageBox() {
    return std::make_unique<CTerminalMessageBox>();
}

} // namespace platform
