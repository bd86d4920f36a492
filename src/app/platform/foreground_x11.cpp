// X11: ask the window manager through _NET_ACTIVE_WINDOW, and set the input
// focus directly for desktops without one (or that ignore the request).
#include "foreground.h"
#include "x11_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrova::app::platform {

bool activate_window(std::uintptr_t handle)
{
    if (handle == 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window window = static_cast<Window>(handle);
    const Window root = DefaultRootWindow(display);

    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager-like tool: honoured even without a user time stamp
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);

    bool ok = false;
    {
        // A window that has gone (the browser closed meanwhile) must not end
        // the program through Xlib's default error handler.
        platform::XErrorTrap trap(display);
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        ok = trap.first_error() == 0;
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace kestrova::app::platform
