#pragma once

#include "console.h"
#include "platform/hotkey_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kestrova::app {

// A key the hotkey setting may name: the word, as the setting writes it, and
// its Qt key. Pause has a second word, "Break".
struct HotkeyKeyWord {
    std::string word;
    Qt::Key key;
};
// F1-F12, the named keys, A-Z and 0-9: 57 words. No other key can be the
// hotkey (no F13 and beyond, arrows, Escape, Tab, Space, Enter, number-pad
// keys or punctuation).
std::span<const HotkeyKeyWord> hotkey_key_words();
// The word the setting writes for a key ("PageUp"), or empty when the key is
// not one of the table's.
std::string hotkey_key_word(Qt::Key key);
// The table's keys as a user reads them: "F1-F12, A-Z, 0-9, Pause, ...,
// PageUp or PageDown".
std::string hotkey_key_list();

struct ParsedHotkey {
    Qt::KeyboardModifiers modifiers;
    std::optional<Qt::Key> key;
    bool operator==(const ParsedHotkey&) const = default;
};
// "Ctrl+Shift+L" -> (Ctrl|Shift, L); unknown parts are ignored, and of
// several keys the last counts. "Win" is Qt's Meta modifier.
ParsedHotkey parse_hotkey(const std::string& text);
// A key registered system-wide is taken from every program: without Ctrl,
// Alt or Win, any key but a function key (F1-F24) would be lost to typing.
bool takes_over_typing(const ParsedHotkey& hotkey);

// A system-wide key combination that calls back, on a thread of its own, with
// the foreground window's title and handle.
class F12Hotkey {
public:
    using Callback = std::function<void(const std::string& title, std::uintptr_t handle)>;
    using BackendFactory = std::function<std::unique_ptr<platform::HotkeyBackend>()>;

    explicit F12Hotkey(Callback callback, std::string key_name = "F12", BackendFactory factory = platform::make_hotkey_backend,
                       const char* unavailable_reason = platform::hotkey_unavailable_reason(),
                       app::Console& console = app::standard_output());
    ~F12Hotkey();
    F12Hotkey(const F12Hotkey&) = delete;
    F12Hotkey& operator=(const F12Hotkey&) = delete;

    bool start();
    void stop();
    // Waits, at most `limit`, until the listener thread knows whether the
    // combination could be registered. Pending when it does not know yet.
    enum class Registration { Pending, Listening, Failed };
    Registration wait_for_registration(std::chrono::milliseconds limit);
    bool running() const { return running_.load(); }
    // True while the combination is registered and presses are awaited.
    bool listening() const { return listening_.load(); }
    std::string error() const;

private:
    void run();
    void set_error(const std::string& e);
    void set_registration(Registration r);

    Callback callback_;
    std::string key_name_;
    ParsedHotkey parsed_;
    BackendFactory factory_;
    const char* unavailable_;
    app::Console& console_;
    std::atomic<bool> running_{false};
    std::atomic<bool> listening_{false};
    std::mutex registration_mutex_;
    std::condition_variable registration_changed_;
    Registration registration_ = Registration::Pending;
    mutable std::mutex error_mutex_;
    std::string error_;
    std::mutex backend_mutex_;
    platform::HotkeyBackend* backend_ = nullptr;  // the listener thread's, while it runs
    std::thread thread_;
};

}  // namespace kestrova::app
