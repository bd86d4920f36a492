/*
 * Translates Qt keys and modifiers into the numbers RegisterHotKey takes, through fixed tables
 * that keep no state.
 */
#include "hotkey_keys.h"

#include "win32_hotkey.h"

namespace kestrova::app::platform {

std::optional<unsigned> virtual_key_of(Qt::Key key)
{
    // The function keys are consecutive in both systems: F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70u + unsigned(key - Qt::Key_F1);
    // The letters' and digits' codes are their upper-case characters, as Qt's are.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return unsigned(key);
    switch (key) {
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_End: return 0x23;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    // With no code, WinHotkey::register_hotkey returns false without calling Windows.
    default: return std::nullopt;
    }
}

// Each modifier sets its own bit, so Ctrl+Shift gives 2 | 4 = 6; no modifiers give 0.
unsigned modifier_flags_of(Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (modifiers & Qt::AltModifier) flags |= MOD_ALT_FLAG;
    if (modifiers & Qt::ControlModifier) flags |= MOD_CONTROL_FLAG;
    if (modifiers & Qt::ShiftModifier) flags |= MOD_SHIFT_FLAG;
    if (modifiers & Qt::MetaModifier) flags |= MOD_WIN_FLAG;
    return flags;
}

}  // namespace kestrova::app::platform
