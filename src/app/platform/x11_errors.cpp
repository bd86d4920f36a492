/*
 * Swaps in a process-wide Xlib error handler that records one display's first error, with a mutex
 * held from constructor to destructor; a thread must therefore not nest traps.
 */
#include "x11_errors.h"

#include <mutex>

namespace kestrova::app::platform {

namespace {

// Held for a trap's whole life; the handler below reads these under it.
std::mutex trap_mutex;
Display* trapped_display = nullptr;
int trapped_error = 0;
XErrorHandler outer_handler = nullptr;

int on_error(Display* display, XErrorEvent* e)
{
    if (display == trapped_display) {
        if (trapped_error == 0) trapped_error = e->error_code;
        return 0;
    }
    return outer_handler ? outer_handler(display, e) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display)
{
    trap_mutex.lock();
    // Earlier requests' errors arrive here, while the previous handler is still installed.
    XSync(display_, False);
    trapped_display = display_;
    trapped_error = 0;
    previous_ = XSetErrorHandler(on_error);
    outer_handler = previous_;
}

XErrorTrap::~XErrorTrap()
{
    // Errors still on their way must arrive before the previous handler returns.
    XSync(display_, False);
    XSetErrorHandler(previous_);
    trapped_display = nullptr;
    outer_handler = nullptr;
    trap_mutex.unlock();
}

int XErrorTrap::first_error()
{
    XSync(display_, False);
    return trapped_error;
}

}  // namespace kestrova::app::platform
