/*
 * Chooses once at start between the GTK window and the terminal: the WebKit environment is
 * prepared, a display is probed, and the chosen branch installs its message boxes and returns its
 * factories. Each notice factory casts the player to its own front end's type, so it must be given
 * the player made by the same FRONT_END.
 */
#include "frontend/FrontEnd.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "frontend/GtkMessageBox.h"
#include "frontend/MainLoop.h"
#include "frontend/TerminalPlayer.h"
#include "frontend/WebKitSetup.h"
#include "frontend/WebNotice.h"
#include "frontend/WebSkinPlayer.h"
#include "platform/MessageBox.h"

namespace frontend {
namespace {

bool DisplayWorks() {
    // Without either variable GTK is not tried at all, so a headless run falls straight to the
    // terminal.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return false;
    return gtk_init_check(nullptr, nullptr);
}

FRONT_END GraphicalFrontEnd() {
    AdoptMainThread();
    LoadWebProcessExtension();
    platform::SetMessageBox(MakeGtkMessageBox());
    return {[] { return std::make_unique<CWebSkinPlayer>(); },
            [](CSkinPlayer& player) -> std::unique_ptr<CNoticeWindow> {
                return std::make_unique<CWebNotice>(static_cast<CWebSkinPlayer&>(player).Window());
            }};
}

FRONT_END TerminalFrontEnd() {
    platform::SetMessageBox(platform::MakeTerminalMessageBox());
    const bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    return {[interactive] { return std::make_unique<CTerminalPlayer>(interactive); },
            [](CSkinPlayer& player) -> std::unique_ptr<CNoticeWindow> {
                return std::make_unique<CTerminalNotice>(static_cast<CTerminalPlayer&>(player));
            }};
}

} // namespace

FRONT_END ChooseFrontEnd() {
    PrepareWebKitEnvironment();
    return DisplayWorks() ? GraphicalFrontEnd() : TerminalFrontEnd();
}

} // namespace frontend
