#pragma once

// What a hotkey backend's wait returns; no Qt, so that the Win32 side of the
// Windows backend can use it too.
namespace kestrova::app::platform {

enum class HotkeyEvent { Pressed, Other, Ended };

}  // namespace kestrova::app::platform
