#include "hotkey_backend.h"

namespace kestrova::app {

const char* hotkey_unavailable_reason() { return "Hotkeys only work on Windows"; }

std::unique_ptr<HotkeyBackend> make_hotkey_backend() { return nullptr; }

}  // namespace kestrova::app
