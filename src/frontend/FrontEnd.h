// The one place that decides how the program meets the user: which message boxes it shows,
// which skin player plays its face and which notice window shows the notice page. Decided
// once at start, before the configuration is read, so that even its first report reaches
// the user the right way.
#pragma once

#include "frontend/SkinPlayer.h"

namespace frontend {

// Installs the front end's message boxes and returns how to make its player and notice
// window: the graphical window when a display works, the terminal otherwise.
FRONT_END ChooseFrontEnd();

} // namespace frontend
