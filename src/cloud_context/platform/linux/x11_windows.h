#pragma once

// The foreground window and its title on an X display, read with XCB: every
// request's error comes back with its own reply, so a window that closes
// while we look at it is just a missing answer and never reaches Xlib's
// process-wide error handler.
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace kestrova::cloud_context::platform {

class X11Windows {
public:
    X11Windows();  // connects to $DISPLAY
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // _NET_ACTIVE_WINDOW; without a window manager, the window holding the
    // input focus, climbed up to the one that carries a title. 0 when none.
    std::uint32_t active_window();
    // _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1); empty when neither.
    std::string title(std::uint32_t window);
    // _NET_WM_PID, when the window's owner set it.
    std::optional<std::uint32_t> pid(std::uint32_t window);

private:
    std::uint32_t atom(const char* name);
    // The property's bytes, or nothing when the window or property is missing.
    std::optional<std::string> property(std::uint32_t window, std::uint32_t property, std::uint32_t type);
    bool has_title(std::uint32_t window);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace kestrova::cloud_context::platform
