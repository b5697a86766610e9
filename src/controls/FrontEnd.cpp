#include "controls/FrontEnd.h"

#include "controls/TerminalPlayer.h"
#include "platform/MessageBox.h"

namespace controls {

SkinPlayerFactory ChooseFrontEnd() {
    platform::SetMessageBox(platform::MakeTerminalMessageBox());
    return [] { return std::make_unique<CTerminalPlayer>(); };
}

} // namespace controls
