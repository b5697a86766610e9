/*
 * Keeps the skin's variables, clip frames and notice address in maps, and shows them either as a
 * full screen redrawn in place or as change lines for a log. In interactive mode the constructor
 * switches stdin to unbuffered, unechoed keys and the destructor puts the saved settings back.
 * Pump is the only place output happens: the setters just record values and raise m_bChanged. In
 * interactive mode Pump waits for keys, turns each into a skin command through HandleKey, then
 * redraws. Otherwise it writes the lines for whatever changed and then sleeps.
 */
#include "frontend/TerminalPlayer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/TerminalText.h"

namespace frontend {
namespace {

// Filled by EnterKeyMode and read back by RestoreTerminal; its contents are only used when
// g_terminalChanged is set.
termios g_savedTerminal;
// Set only after tcsetattr succeeded, so a restore never writes back settings that were never
// read. Clearing it on restore makes a second call, such as the destructor after the end hook, do
// nothing.
volatile sig_atomic_t g_terminalChanged = 0;

// Runs from a signal handler too: only async-signal-safe calls.
void RestoreTerminal() {
    if (g_terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        // Draw hides the cursor with "?25l"; this shows it again and moves below the drawn screen.
        static const char kCursorBack[] = "\x1b[?25h\n";
        // write() rather than stdio because this can run inside a signal handler; a short or
        // failed write is ignored.
        [[maybe_unused]] ssize_t written =
            write(STDOUT_FILENO, kCursorBack, sizeof kCursorBack - 1);
        g_terminalChanged = 0;
    }
}

// Keys arrive one by one without echo; Enter still arrives as a line feed.
void EnterKeyMode() {
    // When stdin is not a terminal this fails, the mode stays as it was and nothing is ever
    // restored.
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return;
    termios keys = g_savedTerminal;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With VMIN and VTIME both 0, read() returns 0 at once when no key is waiting, so Pump's read
    // loop drains the keys typed and stops instead of blocking.
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) {
        g_terminalChanged = 1;
        // The first RestoreTerminal call clears the flag, so whichever of the hook and the
        // destructor runs second does nothing.
        platform::SetEndHook(RestoreTerminal);
    }
}

std::string Bar(long percent) {
    // Clamps to 0..100 and scales to 30 cells with integer division. For example, 50 gives 15 '#'
    // and 15 '.', 99 gives 29 '#', -5 gives none and 150 gives all 30.
    const size_t filled = static_cast<size_t>(std::max(0L, std::min(percent, 100L)) * 30 / 100);
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(30 - filled, '.');
    bar += ']';
    return bar;
}

} // namespace

CTerminalPlayer::CTerminalPlayer(bool interactive) : m_bInteractive(interactive) {
    if (m_bInteractive)
        EnterKeyMode();
}

CTerminalPlayer::~CTerminalPlayer() {
    RestoreTerminal();
}

bool CTerminalPlayer::LoadMovie(int, const std::string&) {
    return true;
}

// For "notice", any property other than x, y and width, height included, answers 160. For other
// targets, anything but width and height answers 0.
std::string CTerminalPlayer::TGetProperty(const std::string& target, int property) {
    if (target == "notice")
        return std::to_string(property == PROPERTY_X       ? 20
                              : property == PROPERTY_Y     ? 120
                              : property == PROPERTY_WIDTH ? 440
                                                           : 160);
    return std::to_string(property == PROPERTY_WIDTH ? 480 : property == PROPERTY_HEIGHT ? 320 : 0);
}

void CTerminalPlayer::SetVariable(const std::string& name, const std::string& value) {
    // No drawing here: the flag makes the next interactive Pump redraw.
    m_variables[name] = value;
    m_bChanged = true;
}

std::string CTerminalPlayer::GetVariable(const std::string& name) {
    auto found = m_variables.find(name);
    // A name never set and a name set to "" both read as "".
    return found == m_variables.end() ? std::string() : found->second;
}

void CTerminalPlayer::TGotoFrame(const std::string& target, long frame) {
    m_frames[target] = frame;
    m_bChanged = true;
}

long CTerminalPlayer::Frame(const std::string& target) const {
    auto found = m_frames.find(target);
    return found == m_frames.end() ? 0 : found->second;
}

void CTerminalPlayer::SetNotice(const std::string& address) {
    m_strNotice = address;
    m_bChanged = true;
}

void CTerminalPlayer::Pump(uint32_t waitMs) {
    // A box asking at the terminal has it to itself: no keys taken, no screen drawn over it.
    if (m_bInteractive && platform::AnyBoxOpen()) {
        // Keys typed meanwhile stay unread in the input buffer for the box, and the caller still
        // waits as long as it asked.
        usleep(waitMs * 1000);
        return;
    }
    if (m_bInteractive) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // poll waits up to waitMs for the first key, and the loop then takes every key already
        // typed. On a timeout or an error, nothing is read.
        if (poll(&input, 1, static_cast<int>(waitMs)) > 0) {
            char key;
            while (read(STDIN_FILENO, &key, 1) == 1)
                HandleKey(key);
        }
        // Thousands of posts a second still draw at most ten screens a second.
        const auto now = std::chrono::steady_clock::now();
        // Changes made within 100 ms of a draw stay flagged and are drawn by a later Pump once the
        // interval has passed. Only intermediate values are skipped.
        if (m_bChanged && now - m_lastDraw >= std::chrono::milliseconds(100)) {
            Draw();
            m_lastDraw = now;
            m_bChanged = false;
        }
    } else {
        // Lines are written before sleeping, so each change posted before this call appears
        // without waiting for waitMs.
        WriteLines();
        if (waitMs > 0)
            usleep(waitMs * 1000);
    }
}

void CTerminalPlayer::HandleKey(char key) {
    switch (key) {
    case '\n':
    case '\r':
        FireFSCommand("Btn", "");
        break;
    case 'q':
        FireFSCommand("close", "");
        break;
    case 'a':
        FireFSCommand("arrange", "");
        break;
    case 'w':
        // Sends the opposite of what the clip shows: frame 1 (ticked) sends "donotstartwindow",
        // frame 0 sends "startwindow". HandleKey itself leaves the frame as it is.
        FireFSCommand(Frame("windowmode") ? "donotstartwindow" : "startwindow", "");
        break;
    case 'd':
        FireFSCommand(Frame("startdirect") ? "donotstartdirect" : "startdirect", "");
        break;
    case 'o':
        FireFSCommand("option", "");
        break;
    case 'h':
        FireFSCommand("home", "");
        break;
    default:
        break;
    }
}

void CTerminalPlayer::Draw() {
    // Any nonzero frame counts as ticked.
    auto box = [](long frame) { return frame ? "[x]" : "[ ]"; };
    // Every variable passes through ShownOnTerminal before it reaches the screen.
    auto shown = [this](const char* name) { return platform::ShownOnTerminal(GetVariable(name)); };
    // Hides the cursor, homes it and clears the screen, so each draw replaces the last one in
    // place.
    std::string screen = "\x1b[?25l\x1b[H\x1b[2J";
    screen += "Veltrane  " + shown("updater_version") + "  " + shown("current_revision") + "\n\n";
    screen += shown("status") + "\n\n";
    screen += Bar(Frame("pm1")) + " " + shown("p1") + "\n";
    screen += Bar(Frame("pm2")) + " " + shown("p2");
    // The speed and its two separating spaces appear only when the shown text is not empty.
    if (const std::string speed = shown("speed"); !speed.empty())
        screen += "  " + speed;
    screen += "\n\n";
    screen += "[Enter] " + shown("Btn_Up_Text") + "   [q] " + shown("CloseText_Up") + "   [o] " +
              shown("OptionText_Up") + "   [h] home   [a] arrange\n";
    screen += std::string("[d] ") + box(Frame("startdirect")) + " " + shown("directlyRunText") +
              "   [w] " + box(Frame("windowmode")) + " " + shown("windowModeText") + "\n\n";
    screen += "notice: " + platform::ShownOnTerminal(m_strNotice) + "\n";
    std::fputs(screen.c_str(), stdout);
    // Flushed because stdout may be buffered; without it the screen could lag behind the state.
    std::fflush(stdout);
}

void CTerminalPlayer::WriteLines() {
    std::string lines;
    // operator[] inserts an empty entry for an unset name; GetVariable answers "" for it just as
    // before.
    const std::string& status = m_variables["status"];
    // An empty status neither prints nor resets m_strLastStatus. So "ok", then "", then "ok" again
    // writes only one line.
    if (!status.empty() && status != m_strLastStatus) {
        lines += "status: " + platform::ShownOnTerminal(status) + "\n";
        m_strLastStatus = status;
    }
    // The tenth starts at -1, so the first call always writes a line. After that, 37 then 42
    // writes "progress: 42%", 42 then 45 writes nothing, and a drop from 42 to 5 writes again.
    const long tenth = Frame("pm1") / 10;
    if (tenth != m_nLastOverallTenth) {
        lines += "progress: " + std::to_string(Frame("pm1")) + "%\n";
        m_nLastOverallTenth = tenth;
    }
    // The same rule as the status line: the button text is written only when it is not empty and
    // differs from the last one written.
    const std::string& button = m_variables["Btn_Up_Text"];
    if (!button.empty() && button != m_strLastButton) {
        lines += "button: " + platform::ShownOnTerminal(button) + "\n";
        m_strLastButton = button;
    }
    // Nothing is written or flushed when no line changed.
    if (!lines.empty()) {
        std::fputs(lines.c_str(), stdout);
        std::fflush(stdout);
    }
}

} // namespace frontend
