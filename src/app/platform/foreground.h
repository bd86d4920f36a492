#pragma once

// Handing the keyboard back: after a check-and-print popup opened by the
// hotkey closes, the window that had the foreground at the key press gets it
// back, so that the user's next keys reach the browser and not our windows.
#include <cstdint>

namespace kestrova::app::platform {

// Makes the window with this handle (as the hotkey listener reported it) the
// foreground window. False when the system refused or has no such window.
bool activate_window(std::uintptr_t handle);

}  // namespace kestrova::app::platform
