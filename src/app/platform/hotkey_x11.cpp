// The hotkey on Linux desktops: a passive grab of the key on the root window,
// through a display connection of the listener thread's own.
#include "hotkey_backend.h"
#include "x11_keys.h"
#include "x11_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kestrova::app::platform {

// keysym_of hands a KeySym out as a plain unsigned long, which is lossless only while both have
// the same size.
static_assert(sizeof(KeySym) == sizeof(unsigned long));

// Ranges are mapped by offset, so F5 becomes XK_F1 + 4 = XK_F5. Letters become the lower-case
// symbols, because Shift travels separately in the modifiers. NoSymbol makes register_hotkey
// refuse the key before it opens a display.
unsigned long keysym_of(Qt::Key key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return XK_F1 + (key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return XK_0 + (key - Qt::Key_0);
    switch (key) {
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_ScrollLock: return XK_Scroll_Lock;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    default: return NoSymbol;
    }
}

namespace {

// The longest a quiet wait() blocks, and so the delay before a stop request is noticed, since
// wake() does nothing.
constexpr int IDLE_POLL_MS = 200;


class X11Hotkey : public HotkeyBackend {
public:
    ~X11Hotkey() override
    {
        // Closing the connection also releases the grabs it still holds. It is null if
        // registration never got as far as opening a display.
        if (display_) XCloseDisplay(display_);
    }

    bool register_hotkey(Qt::Key key, Qt::KeyboardModifiers modifiers) override
    {
        const KeySym symbol = keysym_of(key);
        if (symbol == NoSymbol) return false;
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        root_ = DefaultRootWindow(display_);
        keycode_ = XKeysymToKeycode(display_, symbol);
        // Zero means that no key on the current keyboard mapping produces the symbol.
        if (keycode_ == 0) return false;
        mask_ = 0;
        if (modifiers & Qt::AltModifier) mask_ |= Mod1Mask;
        if (modifiers & Qt::ControlModifier) mask_ |= ControlMask;
        if (modifiers & Qt::ShiftModifier) mask_ |= ShiftMask;
        if (modifiers & Qt::MetaModifier) mask_ |= Mod4Mask;
        bool refused = false;
        {
            // A grab another client holds comes back as an error.
            platform::XErrorTrap trap(display_);
            // CapsLock and NumLock must not stop the combination from matching.
            for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
                XGrabKey(display_, keycode_, mask_ | extra, root_, True, GrabModeAsync, GrabModeAsync);
            refused = trap.first_error() == BadAccess;
        }
        // Some of the four grabs may have succeeded before or after the refused one, so all four
        // are released: the combination is held entirely or not at all.
        if (refused) {
            ungrab();
            return false;
        }
        return true;
    }

    Event wait() override
    {
        // Events may already sit in Xlib's own queue, where poll() on the socket cannot see them,
        // so the queue is checked before sleeping.
        if (!XPending(display_)) {
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&p, 1, IDLE_POLL_MS) <= 0) return Event::Other;
            if (p.revents & (POLLHUP | POLLERR)) return Event::Ended;
            // Readable bytes need not amount to an event, and XNextEvent would then block past the
            // idle time-out.
            if (!XPending(display_)) return Event::Other;
        }
        XEvent ev;
        XNextEvent(display_, &ev);
        // Leaves out the CapsLock and NumLock bits that the extra grabs let through. For Ctrl+Alt,
        // mask_ is 4 | 8 = 12; with CapsLock on the state is 14, and masking brings it back to 12.
        const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
        if (ev.type == KeyPress && ev.xkey.keycode == keycode_ && (ev.xkey.state & relevant) == mask_)
            return Event::Pressed;
        return Event::Other;
    }

    std::string foreground_title() override
    {
        const Window w = active_window();
        if (!w) return {};
        // The UTF-8 title is preferred; the older WM_NAME property is read only when that one is
        // absent or empty.
        std::string title = utf8_property(w, "_NET_WM_NAME");
        if (!title.empty()) return title;
        XTextProperty prop;
        if (XGetWMName(display_, w, &prop) && prop.value) {
            title.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
            XFree(prop.value);
        }
        return title;
    }

    std::uintptr_t foreground_handle() override { return static_cast<std::uintptr_t>(active_window()); }

    void unregister_hotkey() override
    {
        ungrab();
        // Xlib buffers requests, so without this the ungrabs could stay unsent while the key
        // remains taken from other programs.
        XSync(display_, False);
    }

    void wake() override {}  // wait() returns within IDLE_POLL_MS anyway

private:
    void ungrab()
    {
        for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XUngrabKey(display_, keycode_, mask_ | extra, root_);
    }

    // Asks the window manager's root property first and falls back to the input focus; returns 0
    // when neither names a window.
    Window active_window()
    {
        const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        Window w = 0;
        // Xlib returns 32-bit property items as an array of longs, so the single item can be read
        // as a Window directly.
        if (XGetWindowProperty(display_, root_, active, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) ==
                Success &&
            data && items == 1)
            w = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        if (!w) {
            int revert;
            XGetInputFocus(display_, &w, &revert);
            // PointerRoot and None are special focus values and not windows whose title could be
            // read.
            if (w == PointerRoot || w == None) w = 0;
        }
        return w;
    }

    std::string utf8_property(Window w, const char* name)
    {
        const Atom prop = XInternAtom(display_, name, False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        std::string out;
        // The length limit counts 32-bit units, so at most 16384 bytes are read; for this 8-bit
        // text, items is the byte count.
        if (XGetWindowProperty(display_, w, prop, 0, 4096, False, utf8, &type, &format, &items, &after, &data) ==
                Success &&
            data)
            out.assign(reinterpret_cast<const char*>(data), items);
        if (data) XFree(data);
        return out;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    KeyCode keycode_ = 0;
    unsigned mask_ = 0;
};

}  // namespace

const char* hotkey_unavailable_reason()
{
    // Only the variable is looked at, with no connection made, so register_hotkey can still fail
    // on a display that does not answer.
    const char* display = std::getenv("DISPLAY");
    return display && *display ? nullptr : "Hotkeys need a desktop session (no X display found)";
}

std::unique_ptr<HotkeyBackend> make_hotkey_backend() { return std::make_unique<X11Hotkey>(); }

}  // namespace kestrova::app::platform
