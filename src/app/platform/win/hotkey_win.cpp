// The hotkey on Windows, Win32 side: RegisterHotKey without a window, so the
// presses arrive as WM_HOTKEY in the listener thread's own message queue.
#include "win32_hotkey.h"

#include "text/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace kestrova::app::platform {

// Our modifier flags go to RegisterHotKey unchanged.
static_assert(MOD_ALT_FLAG == MOD_ALT && MOD_CONTROL_FLAG == MOD_CONTROL && MOD_SHIFT_FLAG == MOD_SHIFT &&
              MOD_WIN_FLAG == MOD_WIN);
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));

bool Win32Hotkey::register_hotkey(unsigned modifier_flags, unsigned vk)
{
    thread_id_ = GetCurrentThreadId();
    // Make sure the thread has a message queue before anyone posts to it.
    MSG probe;
    PeekMessageW(&probe, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    return RegisterHotKey(nullptr, HOTKEY_ID, modifier_flags, vk) != 0;
}

HotkeyEvent Win32Hotkey::wait()
{
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return HotkeyEvent::Ended;
    const bool pressed = msg.message == WM_HOTKEY && msg.wParam == HOTKEY_ID;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return pressed ? HotkeyEvent::Pressed : HotkeyEvent::Other;
}

std::string Win32Hotkey::foreground_title()
{
    HWND hwnd = GetForegroundWindow();
    const int length = GetWindowTextLengthW(hwnd);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return text::utf8_of(std::wstring_view(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0)));
}

std::uintptr_t Win32Hotkey::foreground_handle() { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }

void Win32Hotkey::unregister_hotkey() { UnregisterHotKey(nullptr, HOTKEY_ID); }

void Win32Hotkey::wake()
{
    if (const DWORD id = thread_id_) PostThreadMessageW(id, WM_NULL, 0, 0);
}

}  // namespace kestrova::app::platform
