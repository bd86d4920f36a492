/*
 * Gives a fixed reason against hotkeys, and a null backend to match.
 */
#include "hotkey_backend.h"

namespace kestrova::app::platform {

const char* hotkey_unavailable_reason() { return "Hotkeys need Windows or an X11 desktop"; }

std::unique_ptr<HotkeyBackend> make_hotkey_backend() { return nullptr; }

}  // namespace kestrova::app::platform
