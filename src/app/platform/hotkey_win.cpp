// The hotkey on Windows: RegisterHotKey without a window, so the presses
// arrive as WM_HOTKEY in the listener thread's own message queue.
#include "app/hotkey.h"

#ifndef NOMINMAX  // Qt's headers may have set it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace kestrova::app {

// Our modifier flags go to RegisterHotKey unchanged.
static_assert(MOD_ALT_FLAG == MOD_ALT && MOD_CONTROL_FLAG == MOD_CONTROL && MOD_SHIFT_FLAG == MOD_SHIFT &&
              MOD_WIN_FLAG == MOD_WIN);

namespace {

std::string utf8_of(const std::wstring& w)
{
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

class WinHotkey : public HotkeyBackend {
public:
    bool register_hotkey(unsigned modifiers, int vk) override
    {
        thread_id_ = GetCurrentThreadId();
        // Make sure the thread has a message queue before anyone posts to it.
        MSG probe;
        PeekMessageW(&probe, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        return RegisterHotKey(nullptr, HOTKEY_ID, modifiers, static_cast<UINT>(vk)) != 0;
    }

    Event wait() override
    {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) return Event::Ended;
        const bool pressed = msg.message == WM_HOTKEY && msg.wParam == HOTKEY_ID;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        return pressed ? Event::Pressed : Event::Other;
    }

    std::string foreground_title() override
    {
        HWND hwnd = GetForegroundWindow();
        const int length = GetWindowTextLengthW(hwnd);
        std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
        const int copied = GetWindowTextW(hwnd, buffer.data(), length + 1);
        return utf8_of(std::wstring(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0)));
    }

    std::uintptr_t foreground_handle() override { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }

    void unregister_hotkey() override { UnregisterHotKey(nullptr, HOTKEY_ID); }

    void wake() override
    {
        if (thread_id_) PostThreadMessageW(thread_id_, WM_NULL, 0, 0);
    }

private:
    std::atomic<DWORD> thread_id_{0};
};

}  // namespace

const char* hotkey_unavailable_reason() { return nullptr; }

std::unique_ptr<HotkeyBackend> make_hotkey_backend() { return std::make_unique<WinHotkey>(); }

}  // namespace kestrova::app
