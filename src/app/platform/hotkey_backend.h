#pragma once

// The hotkey's seam: a system-wide key combination, named as a Qt key and
// modifiers. Each backend keeps its own table from Qt keys to the keys of its
// system (Windows virtual-key codes, X11 key symbols) and refuses the rest.
#include "hotkey_event.h"

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::app::platform {

class HotkeyBackend {
public:
    using Event = HotkeyEvent;
    virtual ~HotkeyBackend() = default;
    // Registers the combination; false when the system refuses it or the
    // backend has no such key.
    virtual bool register_hotkey(Qt::Key key, Qt::KeyboardModifiers modifiers) = 0;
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

}  // namespace kestrova::app::platform
