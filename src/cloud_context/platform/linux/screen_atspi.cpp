// Linux desktops: the foreground window from X11, the page from the AT-SPI
// accessibility bus. Element names are read in tree order as a screen reader
// reads them; where a node has no name but offers the Text interface (how
// Chromium exposes a paragraph), its text stands in for the name.
#include "cloud_context/platform/screen_backend.h"
#include "x11_windows.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova::context::platform {

namespace {

// libatspi keeps one process-wide connection and is not made for two threads
// at once; a capture worker abandoned after its time-out may still be reading
// when the next harvest starts, so harvests take turns.
std::timed_mutex atspi_turn;
constexpr auto TURN_WAIT = std::chrono::seconds(3);
bool atspi_ready = false;  // guarded by atspi_turn

constexpr gunichar OBJECT_REPLACEMENT = 0xFFFC;  // where a child object sits in its parent's text

template <typename T>
struct Unref {
    void operator()(T* p) const
    {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref<T>>;

struct GFreeString {
    void operator()(gchar* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFreeString>;

// A failed call's own message, as the reader reports it.
void check(GError* error)
{
    if (!error) return;
    std::string message = error->message ? error->message : "accessibility call failed";
    g_error_free(error);
    throw std::runtime_error(message);
}

QString name_of(AtspiAccessible* a)
{
    GError* error = nullptr;
    GString_ name(atspi_accessible_get_name(a, &error));
    check(error);
    return QString::fromUtf8(name ? name.get() : "");
}

AtspiRole role_of(AtspiAccessible* a)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    check(error);
    return role;
}

bool has_state(AtspiAccessible* a, AtspiStateType state)
{
    GPtr<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    return states && atspi_state_set_contains(states.get(), state);
}

std::vector<GPtr<AtspiAccessible>> children_of(AtspiAccessible* a)
{
    GError* error = nullptr;
    const gint n = atspi_accessible_get_child_count(a, &error);
    check(error);
    std::vector<GPtr<AtspiAccessible>> out;
    for (gint i = 0; i < n; ++i) {
        GPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(a, i, &error));
        if (error) {
            g_error_free(error);  // a child that went away meanwhile
            error = nullptr;
            continue;
        }
        if (child) out.push_back(std::move(child));
    }
    return out;
}

// A node's text content with the placeholders of its child objects left out;
// those children are read on their own.
QString text_of(AtspiAccessible* a)
{
    GPtr<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text) return {};
    GError* error = nullptr;
    GString_ content(atspi_text_get_text(text.get(), 0, -1, &error));
    check(error);
    QString out = QString::fromUtf8(content ? content.get() : "");
    out.remove(QChar(OBJECT_REPLACEMENT));
    return out;
}

// Where the element is on the screen; absent when it has no position to give.
std::optional<ScreenBox> box_of(AtspiAccessible* a)
{
    GPtr<AtspiComponent> component(atspi_accessible_get_component_iface(a));
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    check(error);
    if (!rect) return std::nullopt;
    const ScreenBox box{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
    g_free(rect);
    return box;
}

class AtspiElement final : public ScreenElement {
public:
    explicit AtspiElement(GPtr<AtspiAccessible> a) : a_(std::move(a)) {}
    AtspiAccessible* get() const { return a_.get(); }

private:
    GPtr<AtspiAccessible> a_;
};

AtspiAccessible* accessible(const ScreenElement& e) { return static_cast<const AtspiElement&>(e).get(); }

class AtspiNames final : public CachedElements {
public:
    explicit AtspiNames(std::vector<QString> names) : names_(std::move(names)) {}
    int length() const override { return static_cast<int>(names_.size()); }
    QString cached_name(int i) override { return names_.at(static_cast<std::size_t>(i)); }

private:
    std::vector<QString> names_;
};

class AtspiScreen final : public ScreenPlatform {
public:
    QString unavailable_reason() const override
    {
        const char* display = std::getenv("DISPLAY");
        return display && *display ? QString() : QStringLiteral("no X display (DISPLAY is not set)");
    }

    QString layer_missing(const QString& failure) const override
    {
        return QStringLiteral("the accessibility bus (AT-SPI) cannot be reached (%1). Install at-spi2-core, turn "
                              "accessibility on in the desktop's settings, start the browser with %2, then restart "
                              "Kestrova Cloud.")
            .arg(failure, QString::fromLatin1(BROWSER_ACCESSIBILITY_FLAG));
    }

    void load() override
    {
        turn_ = std::unique_lock(atspi_turn, TURN_WAIT);
        if (!turn_.owns_lock()) throw std::runtime_error("an earlier screen read is still running");
        if (atspi_ready) return;
        // Asked before the library starts, so that a missing bus is an answer
        // and not a library with no connection behind it.
        if (!atspi_get_a11y_bus()) throw std::runtime_error("no accessibility bus on this desktop session");
        atspi_init();
        // Replies are read on the harvesting thread; a context of its own keeps
        // the bus away from the window thread's main loop.
        atspi_set_main_context(g_main_context_new());
        atspi_ready = true;
    }

    void create_automation() override
    {
        if (!x11_.connected()) throw std::runtime_error("cannot open the X display");
    }

    std::uintptr_t foreground_window() override { return x11_.active_window(); }

    void send_wake_message(std::uintptr_t, std::int32_t) override {}  // AT-SPI browsers build their tree up front

    ScreenElementPtr element_from_handle(std::uintptr_t window) override
    {
        const auto w = static_cast<std::uint32_t>(window);
        const QString title = QString::fromStdString(x11_.title(w));
        const std::optional<std::uint32_t> pid = x11_.pid(w);
        GPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) return nullptr;

        // The window's own frame: of its process when the window names one,
        // the ACTIVE frame first, then the one with the window's title.
        GPtr<AtspiAccessible> best;
        int best_score = 0;
        int frames_of_process = 0;
        for (auto& app : children_of(desktop.get())) {
            if (pid) {
                GError* error = nullptr;
                const guint app_pid = atspi_accessible_get_process_id(app.get(), &error);
                if (error) {
                    g_error_free(error);
                    continue;
                }
                if (app_pid != *pid) continue;
            }
            for (auto& frame : children_of(app.get())) {
                if (pid) ++frames_of_process;
                const int score = (has_state(frame.get(), ATSPI_STATE_ACTIVE) ? 2 : 0) +
                                  (!title.isEmpty() && name_of(frame.get()) == title ? 1 : 0);
                if (score > best_score || (!best && pid)) {
                    if (score > best_score) best_score = score;
                    best = std::move(frame);
                }
            }
        }
        // Without the window's process to go by, only a frame that says it is
        // the active one or carries the window's title is the window.
        if (!best || (best_score == 0 && (!pid || frames_of_process != 1))) return nullptr;
        return std::make_unique<AtspiElement>(std::move(best));
    }

    ScreenElementPtr find_first_document(const ScreenElement& root) override
    {
        // Tree order, the root itself left out; a showing document before a
        // hidden one (the browser keeps background tabs in the tree).
        GPtr<AtspiAccessible> hidden;
        std::vector<GPtr<AtspiAccessible>> stack;
        for (auto& c : reversed(children_of(accessible(root)))) stack.push_back(std::move(c));
        int visited = 0;
        while (!stack.empty() && visited++ < SEARCH_LIMIT) {
            GPtr<AtspiAccessible> node = std::move(stack.back());
            stack.pop_back();
            if (role_of(node.get()) == ATSPI_ROLE_DOCUMENT_WEB) {
                if (has_state(node.get(), ATSPI_STATE_SHOWING)) return std::make_unique<AtspiElement>(std::move(node));
                if (!hidden) hidden = std::move(node);
                continue;  // a document's own frames are not the page
            }
            for (auto& c : reversed(children_of(node.get()))) stack.push_back(std::move(c));
        }
        return hidden ? std::make_unique<AtspiElement>(std::move(hidden)) : nullptr;
    }

    std::unique_ptr<CachedElements> find_all_build_cache(const ScreenElement& root) override
    {
        // The reader looks at the first UIA_MAX_NODES elements only; walking
        // further would only cost round trips to the browser.
        std::vector<QString> names;
        std::vector<GPtr<AtspiAccessible>> stack;
        stack.push_back(GPtr<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(accessible(root)))));
        std::optional<ScreenBox> page;
        try {
            page = box_of(accessible(root));
        } catch (const std::exception&) {
        }
        while (!stack.empty() && static_cast<int>(names.size()) < UIA_MAX_NODES) {
            GPtr<AtspiAccessible> node = std::move(stack.back());
            stack.pop_back();
            QString name;
            try {
                ElementFacts e;
                e.name = name_of(node.get());
                const AtspiRole role = role_of(node.get());
                e.secret = role == ATSPI_ROLE_PASSWORD_TEXT;
                e.field = e.secret || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_SPIN_BUTTON;
                // A field's text is what was typed into it, and never a password's.
                if (e.field && !e.secret)
                    e.value = text_of(node.get());
                else if (!e.field && e.name.trimmed().isEmpty())
                    e.name = text_of(node.get());
                // Only an element with something to say is worth asking where it is.
                if (!e.name.trimmed().isEmpty() || !e.value.trimmed().isEmpty()) {
                    e.box = box_of(node.get());
                    e.showing = has_state(node.get(), ATSPI_STATE_SHOWING);
                }
                name = shown_text(e, page);
            } catch (const std::exception&) {
                name.clear();  // one unreadable node; its children may still be read
            }
            names.push_back(std::move(name));
            for (auto& c : reversed(children_of(node.get()))) stack.push_back(std::move(c));
        }
        return std::make_unique<AtspiNames>(std::move(names));
    }

    QString window_title(std::uintptr_t window) override
    {
        return QString::fromStdString(x11_.title(static_cast<std::uint32_t>(window)));
    }

    void wait_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    static constexpr int SEARCH_LIMIT = 20000;  // nodes looked at for the document

    static std::vector<GPtr<AtspiAccessible>> reversed(std::vector<GPtr<AtspiAccessible>> v)
    {
        std::reverse(v.begin(), v.end());
        return v;
    }

    std::unique_lock<std::timed_mutex> turn_;
    X11Windows x11_;
};

}  // namespace

ScreenPlatformFactory system_screen()
{
    return [] { return std::make_unique<AtspiScreen>(); };
}

}  // namespace kestrova::context::platform
