/*
 * Keeps one installed message-box front end behind a mutex, creating the terminal one on first
 * use, and counts boxes in progress so that other code can ask whether one is waiting.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/Process.h"

namespace platform {
namespace {

std::mutex g_boxLock;
std::unique_ptr<IMessageBox> g_box;
std::atomic<int> g_openBoxes{0};

IMessageBox& InstalledBox() {
    // The mutex covers only the choice of front end; Show runs outside it, so a front end must
    // keep its own calls apart.
    std::lock_guard lock(g_boxLock);
    if (!g_box)
        g_box = MakeTerminalMessageBox();
    return *g_box;
}

} // namespace

BoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, BoxIcon icon,
                         BoxButtons buttons, BoxAnswer defaultAnswer) {
    // The counter goes up before Show and down after it, so AnyBoxOpen is true for the whole wait;
    // two threads that are both waiting give 2.
    ++g_openBoxes;
    const BoxAnswer answer = InstalledBox().Show(caption, text, icon, buttons, defaultAnswer);
    --g_openBoxes;
    return answer;
}

bool AnyBoxOpen() {
    return g_openBoxes > 0;
}

void ShowFileErrorBox(const std::string& path, int error) {
    ShowMessageBox(ApplicationName(),
                   "An error occurred while accessing " + path + ": " + std::strerror(error) + ".",
                   BoxIcon::Error);
}

std::unique_ptr<IMessageBox> SetMessageBox(std::unique_ptr<IMessageBox> box) {
    std::lock_guard lock(g_boxLock);
    g_box.swap(box);
    return box;
}

} // namespace platform
