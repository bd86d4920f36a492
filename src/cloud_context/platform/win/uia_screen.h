#pragma once

// UI Automation and user32 for one harvest, in plain C++ so that no Qt and no
// <windows.h> cross this line. Every call made on the thread that created the
// object; each failure is thrown as std::runtime_error with the system's own
// text. Handles are window handles as integers; elements are opaque.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::cloud_context::platform {

// WM_GETOBJECT's object ids that wake a browser's page tree, in this order:
// 1, how Chromium learns that assistive technology is present, then the
// client object (OBJID_CLIENT, 0xFFFFFFFC).
inline constexpr std::int32_t CHROME_AT_OBJID = 1;
inline constexpr std::int32_t OBJID_CLIENT_ID = -4;
inline constexpr std::int32_t WAKE_OBJECT_IDS[] = {CHROME_AT_OBJID, OBJID_CLIENT_ID};

class UiaNode {
public:
    virtual ~UiaNode() = default;
};

// What one element says of itself, from the cache.
struct UiaFacts {
    std::string name;   // UTF-8
    std::string value;  // an edit field's content, UTF-8
    bool field = false;   // an edit control
    bool secret = false;  // a password field (its value is never read)
    bool has_box = false;
    double left = 0, top = 0, width = 0, height = 0;
    // What kind of thing it is, in the page's own words where it says
    // ("button", "link", "tab", "listitem", "row", "heading", "banner",
    // "dialog", "tooltip"), else from its control type; empty: nothing of these.
    std::string kind;
    bool selected = false;  // a tab: the one shown
    bool modal = false;     // a dialog the user must close first
};

// Every element of a subtree, root first, with its name, control type, value
// and box cached by one request.
class UiaNames {
public:
    virtual ~UiaNames() = default;
    virtual int length() const = 0;
    virtual UiaFacts cached_facts(int i) = 0;  // throws when unreadable
};

class UiaScreen {
public:
    UiaScreen();  // joins COM on this thread (multi-threaded apartment)
    ~UiaScreen();  // releases the automation object, then leaves COM
    UiaScreen(const UiaScreen&) = delete;
    UiaScreen& operator=(const UiaScreen&) = delete;

    // Loads user32 and UIAutomationCore; creates nothing.
    void load();
    void create_automation();
    std::uintptr_t foreground_window();
    // WM_GETOBJECT with this object id, SMTO_ABORTIFHUNG, 100 ms; the result
    // does not matter.
    void send_wake_message(std::uintptr_t window, std::int32_t object_id);
    std::unique_ptr<UiaNode> element_from_handle(std::uintptr_t window);
    std::unique_ptr<UiaNode> find_first_document(const UiaNode& root);
    std::unique_ptr<UiaNames> find_all_build_cache(const UiaNode& root);
    std::string window_title(std::uintptr_t window);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace kestrova::cloud_context::platform
