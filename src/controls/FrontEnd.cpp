/*
 * Picks the terminal front end unconditionally: installs terminal message boxes and returns
 * factories for a terminal player and a notice tied to that player.
 */
#include "controls/FrontEnd.h"

#include <unistd.h>

#include "controls/TerminalPlayer.h"
#include "platform/MessageBox.h"

namespace controls {

FRONT_END ChooseFrontEnd() {
    platform::SetMessageBox(platform::MakeTerminalMessageBox());
    // False when either stream is redirected.
    const bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    return {[interactive] { return std::make_unique<CTerminalPlayer>(interactive); },
            [](CSkinPlayer& player) -> std::unique_ptr<CNoticeWindow> {
                return std::make_unique<CTerminalNotice>(static_cast<CTerminalPlayer&>(player));
            }};
}

} // namespace controls
