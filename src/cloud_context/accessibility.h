#pragma once

// The accessibility-tree reader: the text of the foreground window's tree,
// preferring the web page's document element over the browser frame, read
// through the ScreenPlatform seam. It only reads names and the window title.
#include "patient_context.h"
#include "screen_platform.h"
#include "page_reader.h"

#include <QString>

#include <map>
#include <optional>
#include <mutex>

namespace kestrova::cloud_context {

inline constexpr int UIA_MAX_NODES = 4000;
inline constexpr int UIA_SETTLE_MS = 250;
inline constexpr int FEWER_THAN_TEXTS = 5;           // a shorter document read is read once more

inline constexpr const char* NOT_WINDOWS = "not running on Windows";
// The browser's own page with the 'Native accessibility API support' switch.
inline constexpr const char* BROWSER_ACCESSIBILITY_PAGE = "chrome://accessibility";
// The switch that makes Chrome or Chromium on Linux show its pages over AT-SPI.
inline constexpr const char* BROWSER_ACCESSIBILITY_FLAG = "--force-renderer-accessibility";

// Why the last harvest gave nothing, and where its text came from. Copied
// whole: a reader never sees the error of one harvest with the scope of another.
struct LastHarvest {
    QString error;                       // why no text was read; empty when text was found
    std::map<QString, QString> info;     // how it was read: "scope" (the document or the window)
    bool operator==(const LastHarvest&) const = default;
};

// One read of a page on screen: its text and how it went.
// Whether the screen can be read: its layers load, an earlier read still
// holds them, or they are missing.
enum class ScreenReading { available, busy, missing };

struct PageHarvest {
    QString text;
    PageStructure structure;  // what shows each element's text, where the layer said
    LastHarvest record;
    ScreenReading reading = ScreenReading::missing;  // asked after the read, where it is asked for
};

class AccessibilityReader {
public:
    explicit AccessibilityReader(ScreenPlatformFactory platform);

    // The harvested text (element names in tree order, trimmed, empty and
    // repeated ones left out, joined by line feeds), or empty with the reason
    // in the last-harvest record. Never fails.
    QString harvest_browser_text(int limit = UIA_MAX_NODES);
    // Reads the page in the focused window, with this read's own record
    // (another thread may harvest meanwhile and replace the shared one).
    // `window`, when not 0, is read in place of the foreground window (the
    // window that was in front before one of ours).
    PageHarvest read_focused_page(std::uintptr_t window = 0, int limit = UIA_MAX_NODES);
    // The harvest through the banner parser; source "uia/..." or "uia".
    PatientContext read_from_accessibility_tree(const PageReader& page_reader);
    // The foreground window's title, or empty.
    QString get_focused_window_title();
    // This window's title, or empty.
    QString window_title(std::uintptr_t window);
    // The foreground window's handle and title; 0 and empty when unknown.
    std::pair<std::uintptr_t, QString> window_in_front();
    // Whether the platform can read at all and its layers load. It may wait
    // seconds for an earlier read: not on the window thread.
    bool uia_available();
    ScreenReading screen_reading();
    // The last harvest's record, as one copy.
    LastHarvest last_harvest() const;

private:
    // The texts taken, and what shows each of them in the joined text.
    struct Collected {
        QStringList texts;
        PageStructure structure;
    };
    QString harvest(int limit, LastHarvest& record, std::uintptr_t window = 0, PageStructure* structure = nullptr);
    Collected collect_cached(ScreenPlatform& p, const ScreenElement& root, int limit);
    void publish(const LastHarvest& record);

    ScreenPlatformFactory platform_;
    mutable std::mutex mutex_;
    LastHarvest last_;
};

// Where an element sits on the screen, in pixels.
struct ScreenBox {
    double left = 0, top = 0, width = 0, height = 0;
};

// What the accessibility layer says of one element.
struct ElementFacts {
    QString name;
    QString value;        // an editable field's content
    bool field = false;   // an editable text field
    bool secret = false;  // a password field: its content is never read
    std::optional<ScreenBox> box;
    // False when the accessibility layer says the element is not showing:
    // scrolled out of view, or clipped away by a parent (a record folded to
    // no height). Only the second hides it from the user for good.
    bool showing = true;
};

// What the user sees of one element, given the box of the visible page it is
// on (when known): nothing for an element of no size, parked entirely before
// the page's left or top edge (where pages hide what they keep for later: a
// record shown before), or said not to be showing while it lies within the
// visible page (clipped away by its parent); a field's content after its
// label ("Surname: Smith"); otherwise its name. Content below or right of the
// visible part of the page is only scrolled out of view, and counts.
QString shown_text(const ElementFacts& element, const std::optional<ScreenBox>& page);

// A harvest already made, through the banner parser (what
// read_from_accessibility_tree does after harvesting).
// `structure`: what shows each piece of `text`, where the reader knows it.
// `system`: the practice system the window shows (learned.h: system_of), whose
// learned shapes the reading consults when the reader does.
PatientContext recognise_harvest(const QString& text, const LastHarvest& record, const PageReader& page_reader,
                                 const PageStructure& structure = {}, const QString& system = {});

}  // namespace kestrova::cloud_context
