#pragma once

// The accessibility-tree reader: the text of the foreground window's tree,
// preferring the web page's document element over the browser frame, read
// through the ScreenPlatform seam. It only reads names and the window title.
#include "patient_context.h"
#include "screen_platform.h"
#include "today.h"

#include <QString>

#include <map>
#include <mutex>

namespace kestrova::context {

inline constexpr int UIA_MAX_NODES = 4000;
inline constexpr int UIA_SETTLE_MS = 250;
inline constexpr std::int32_t CHROME_AT_OBJID = 1;  // how Chromium learns assistive technology is present
inline constexpr std::int32_t OBJID_CLIENT_ID = -4;  // 0xFFFFFFFC
inline constexpr int FEWER_THAN_TEXTS = 5;           // a shorter document read is read once more

inline constexpr const char* NOT_WINDOWS = "not running on Windows";
// The browser's own page with the 'Native accessibility API support' switch.
inline constexpr const char* BROWSER_ACCESSIBILITY_PAGE = "chrome://accessibility";
// The switch that makes Chrome or Chromium on Linux show its pages over AT-SPI.
inline constexpr const char* BROWSER_ACCESSIBILITY_FLAG = "--force-renderer-accessibility";

// Why the last harvest gave nothing, and where its text came from. Copied
// whole: a reader never sees the error of one harvest with the scope of another.
struct LastHarvest {
    QString error;                       // LAST_UIA_ERROR: empty when text was found
    std::map<QString, QString> info;     // LAST_UIA_INFO: "scope"
    bool operator==(const LastHarvest&) const = default;
};

class AccessibilityReader {
public:
    explicit AccessibilityReader(ScreenPlatformFactory platform);

    // The harvested text (element names in tree order, trimmed, empty and
    // repeated ones left out, joined by line feeds), or empty with the reason
    // in the last-harvest record. Never fails.
    QString harvest_browser_text(int limit = UIA_MAX_NODES);
    // The same, with this harvest's own record (another thread may harvest
    // meanwhile and replace the shared one).
    std::pair<QString, LastHarvest> harvest_with_record(int limit = UIA_MAX_NODES);
    // The harvest through the banner parser; source "uia/..." or "uia".
    PatientContext read_from_accessibility_tree(const Today& today = system_today());
    // The foreground window's title, or empty.
    QString get_focused_window_title();
    // `_uia_available`: the platform can read at all and its layers load.
    bool uia_available();
    // LAST_UIA_ERROR and LAST_UIA_INFO, as one copy.
    LastHarvest last_harvest() const;

private:
    QString harvest(int limit, LastHarvest& record);
    QStringList collect_cached(ScreenPlatform& p, const ScreenElement& root, int limit);
    void publish(const LastHarvest& record);

    ScreenPlatformFactory platform_;
    mutable std::mutex mutex_;
    LastHarvest last_;
};

// A harvest already made, through the banner parser (what
// read_from_accessibility_tree does after harvesting).
PatientContext recognise_harvest(const QString& text, const LastHarvest& record, const Today& today);

}  // namespace kestrova::context
