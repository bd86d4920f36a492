#pragma once

// The seam between the hotkey listener and the system: one object per
// listener, used only on the listener's own thread (except wake()).
#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::app {

class HotkeyBackend {
public:
    enum class Event { Pressed, Other, Ended };
    virtual ~HotkeyBackend() = default;
    // Registers the combination (modifier flags MOD_*, virtual-key code).
    virtual bool register_hotkey(unsigned modifiers, int vk) = 0;
    // Blocks for the next message; Other also on a short idle time-out, so
    // that a stop request is seen.
    virtual Event wait() = 0;
    // The foreground window's title (UTF-8) and its handle.
    virtual std::string foreground_title() = 0;
    virtual std::uintptr_t foreground_handle() = 0;
    virtual void unregister_hotkey() = 0;
    // Any thread: makes a blocked wait() return soon.
    virtual void wake() = 0;
};

// Why this system cannot have a hotkey at all, or nullptr when it can.
const char* hotkey_unavailable_reason();
std::unique_ptr<HotkeyBackend> make_hotkey_backend();

}  // namespace kestrova::app
