#pragma once

// The Win32 side of the Windows hotkey, in Windows' own words: modifier flags
// and a virtual-key code. No Qt and no <windows.h> here; the Qt side
// (hotkey_backend.cpp) turns a Qt key into these.
#include "app/platform/hotkey_event.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrova::app::platform {

// RegisterHotKey's modifier flags (MOD_ALT ... MOD_WIN) and the one
// registration's identifier.
inline constexpr unsigned MOD_ALT_FLAG = 1;
inline constexpr unsigned MOD_CONTROL_FLAG = 2;
inline constexpr unsigned MOD_SHIFT_FLAG = 4;
inline constexpr unsigned MOD_WIN_FLAG = 8;
inline constexpr int HOTKEY_ID = 1;

// RegisterHotKey without a window, so the presses arrive as WM_HOTKEY in the
// registering thread's own message queue.
class Win32Hotkey {
public:
    bool register_hotkey(unsigned modifier_flags, unsigned vk);
    HotkeyEvent wait();
    std::string foreground_title();
    std::uintptr_t foreground_handle();
    void unregister_hotkey();
    void wake();

private:
    std::atomic<std::uint32_t> thread_id_{0};  // a DWORD
};

}  // namespace kestrova::app::platform
