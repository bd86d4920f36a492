#pragma once

// Xlib reports errors through one process-wide handler. Code that expects an
// error from its own requests (a refused key grab, a window that has gone)
// traps them for a while: one trap at a time in the whole process, only the
// errors of its own display connection counted, any other passed on to the
// handler that was installed before.
#include <X11/Xlib.h>

namespace kestrova::app::platform {

class XErrorTrap {
public:
    // Syncs the display first, so that earlier requests' errors are not counted.
    explicit XErrorTrap(Display* display);
    // Syncs again and puts the earlier handler back.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Syncs and tells the error code of the first error on this display since
    // the trap was set, or 0 when there was none.
    int first_error();

private:
    Display* display_;
    XErrorHandler previous_;
};

}  // namespace kestrova::app::platform
