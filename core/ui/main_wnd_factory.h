// Makes the player's main window (the run creates it through its
// collaborators).
#pragma once

#include <memory>

#include "core/ui/player_main_window.h"

namespace ox {

class SkinTheme;

// theme: the application skin (not owned).
std::unique_ptr<IPlayerMainWindow> MakePlayerMainWindow(SkinTheme* theme);

}  // namespace ox
