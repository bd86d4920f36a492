#pragma once

// UI Automation and user32 for one harvest, in plain C++ so that no Qt and no
// <windows.h> cross this line. Every call made on the thread that created the
// object; each failure is thrown as std::runtime_error with the system's own
// text. Handles are window handles as integers; elements are opaque.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::context::platform::win {

class UiaNode {
public:
    virtual ~UiaNode() = default;
};

// Every element of a subtree, root first, with its name cached by one request.
class UiaNames {
public:
    virtual ~UiaNames() = default;
    virtual int length() const = 0;
    virtual std::string cached_name(int i) = 0;  // UTF-8; throws when unreadable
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
    void send_wake_message(std::uintptr_t window, std::int32_t object_id);
    std::unique_ptr<UiaNode> element_from_handle(std::uintptr_t window);
    std::unique_ptr<UiaNode> find_first_document(const UiaNode& root);
    std::unique_ptr<UiaNames> find_all_build_cache(const UiaNode& root);
    std::string window_title(std::uintptr_t window);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace kestrova::context::platform::win
