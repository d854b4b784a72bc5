// A plain main window for tests of a run that need one without the
// player's: a frame of the class-library layer, captioned with the
// application title.
#pragma once

#include <memory>

#include "core/ui/player_main_window.h"

namespace ox {

// Resource 1 of the resource modules (menu, accelerators, icon, where they
// have them), the player's frame class; destroying it ends the message loop.
std::unique_ptr<IPlayerMainWindow> MakeStandInMainWindow();

}  // namespace ox
