#include "x11_windows.h"

#include "text/wide_text.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrova::cloud_context::platform {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

constexpr std::uint32_t ANY_PROPERTY_TYPE = 0;
constexpr std::uint32_t PROPERTY_WORDS = 16384;  // 64 KB of title is more than any window has
constexpr int MAX_CLIMB = 16;                      // window nesting is never this deep

}  // namespace

X11Windows::X11Windows()
{
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = it.data->root;
}

X11Windows::~X11Windows()
{
    if (connection_) xcb_disconnect(connection_);
}

std::uint32_t X11Windows::atom(const char* name)
{
    auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

std::optional<std::string> X11Windows::property(std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    if (!connection_ || window == 0 || property == 0) return std::nullopt;
    auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, PROPERTY_WORDS), nullptr));
    if (!reply || reply->type == 0) return std::nullopt;  // no such window, or no such property
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return std::string(data, static_cast<std::size_t>(length > 0 ? length : 0));
}

bool X11Windows::has_title(std::uint32_t window)
{
    return property(window, atom("_NET_WM_NAME"), ANY_PROPERTY_TYPE) ||
           property(window, XCB_ATOM_WM_NAME, ANY_PROPERTY_TYPE);
}

std::uint32_t X11Windows::active_window()
{
    if (!connection_) return 0;
    if (const auto active = property(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        active && active->size() >= sizeof(std::uint32_t)) {
        std::uint32_t w = 0;
        std::memcpy(&w, active->data(), sizeof w);
        if (w != 0) return w;
    }
    // No window manager keeps _NET_ACTIVE_WINDOW: the input focus tells.
    auto focus = owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus) return 0;
    std::uint32_t w = focus->focus;
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == root_) return 0;
    // Toolkits often focus an inner window; the title sits on the top-level one.
    for (int i = 0; i < MAX_CLIMB && !has_title(w); ++i) {
        auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
        if (!tree || tree->parent == XCB_NONE || tree->parent == root_) break;
        w = tree->parent;
    }
    return w;
}

std::string X11Windows::title(std::uint32_t window)
{
    if (auto utf8 = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")); utf8 && !utf8->empty()) return *utf8;
    const auto latin1 = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!latin1) return {};
    std::string out;
    for (const unsigned char ch : *latin1) text::append_utf8(out, ch);
    return out;
}

std::optional<std::uint32_t> X11Windows::pid(std::uint32_t window)
{
    const auto value = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (!value || value->size() < sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t p = 0;
    std::memcpy(&p, value->data(), sizeof p);
    return p;
}

}  // namespace kestrova::cloud_context::platform
