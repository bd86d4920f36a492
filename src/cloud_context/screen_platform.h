#pragma once

// The seam between the accessibility-tree reader and the system. The reader's
// logic (limits, retries, fallbacks, de-duplication, its diagnostics) calls
// the system only through this interface, so that it runs against a playback
// of a prepared window as well as against UI Automation or AT-SPI. One object serves
// one harvest, on the harvesting thread; any failure of a call is thrown as a
// std::exception whose text the reader reports.
#include "page_structure.h"

#include <QString>

#include <optional>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kestrova::cloud_context {

// One element of the accessibility tree, held by the platform object that
// handed it out.
class ScreenElement {
public:
    virtual ~ScreenElement() = default;
};
using ScreenElementPtr = std::unique_ptr<ScreenElement>;

// What the accessibility layer says an element is: the kind of thing the
// recogniser weighs (a heading, a landmark, a button, a tab, a row, a
// dialog ...) from its role, its states, and the element it is inside.
struct ElementRole {
    std::optional<PieceKind> kind;  // none: nothing the recogniser weighs, or not known
    bool selected = false;          // a tab: the one shown
    bool disabled = false;
    bool modal = false;             // a dialog the user must close first
    int parent = -1;                // the index of the element it is inside; -1: none, or not known
};

// The result of one bulk request: every element of a subtree, root first, in
// tree order, with its name cached.
class CachedElements {
public:
    virtual ~CachedElements() = default;
    virtual int length() const = 0;
    // What the user sees of element i (see shown_text in accessibility.h):
    // its cached name, a field with its content, nothing when out of sight.
    // Throws when it cannot be read.
    virtual QString cached_name(int i) = 0;
    // What element i is, where the layer says it; by default nothing is
    // known, and the page is read as text alone. Throws when it cannot be read.
    virtual ElementRole cached_role(int) { return {}; }
};

// Thrown by load() while an earlier read (one abandoned after its time-out)
// still holds the accessibility layer: the layer is there, only busy.
class ScreenBusy : public std::runtime_error {
public:
    ScreenBusy() : std::runtime_error("an earlier screen read is still running") {}
};

class ScreenPlatform {
public:
    virtual ~ScreenPlatform() = default;
    // Why this system has no accessibility reading at all, or empty.
    virtual QString unavailable_reason() const = 0;
    // What the user reads when load() fails: that this system's accessibility
    // layer is missing, the failure's own text in parentheses, and how to
    // install it, in this system's words.
    virtual QString layer_missing(const QString& failure) const = 0;
    // What the user reads when open_reader() fails, likewise.
    virtual QString automation_failed(const QString& failure) const = 0;
    // Loads this system's accessibility layer; throws with the failure's own
    // text.
    virtual void load() = 0;
    // Opens this harvest's connection to the accessibility layer (the
    // automation object, the accessibility bus); throws with the failure's
    // own text.
    virtual void open_reader() = 0;
    // The foreground window's handle, 0 when there is none.
    virtual std::uintptr_t foreground_window() = 0;
    // Asks the window to build its page's accessibility tree, for browsers
    // that build it only once asked; returns within a fraction of a second
    // whether or not the window answers.
    virtual void wake_page_tree(std::uintptr_t window) = 0;
    // The window's element, or null.
    virtual ScreenElementPtr window_element(std::uintptr_t window) = 0;
    // The web page inside the window: the first descendant (the element
    // itself excluded) that is a document, or null.
    virtual ScreenElementPtr find_page(const ScreenElement& root) = 0;
    // All elements of the subtree with their names cached, in one request.
    virtual std::unique_ptr<CachedElements> read_subtree(const ScreenElement& root) = 0;
    // The window's title.
    virtual QString window_title(std::uintptr_t window) = 0;
    // A plain sleep of the calling thread.
    virtual void wait_ms(int ms) = 0;
};

// Makes the platform object of one harvest, on the harvesting thread.
using ScreenPlatformFactory = std::function<std::unique_ptr<ScreenPlatform>()>;

}  // namespace kestrova::cloud_context
