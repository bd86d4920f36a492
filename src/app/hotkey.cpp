/*
 * Turns the hotkey setting's text into a Qt key and modifiers, and runs a thread that calls back
 * when that combination is pressed. One word table serves parsing, naming and listing the keys.
 * The constructor parses the text, start() refuses a text without a known key or launches the
 * thread, and run() creates the backend, registers, waits for events and unregisters, all on that
 * thread. wait_for_registration() and error() report the outcome to other threads. stop() only
 * asks the loop to end; the destructor also joins it.
 */
#include "hotkey.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kestrova::app {

std::span<const HotkeyKeyWord> hotkey_key_words()
{
    // Built once, on first use, and never changed afterwards, so the returned span stays valid.
    // "Pause" must stay ahead of "Break": lookups by key return the first match.
    static const std::vector<HotkeyKeyWord> words = [] {
        std::vector<HotkeyKeyWord> w;
        for (int i = 0; i < 12; ++i) w.push_back({"F" + std::to_string(i + 1), Qt::Key(Qt::Key_F1 + i)});
        w.insert(w.end(), {{"Pause", Qt::Key_Pause},
                           {"Break", Qt::Key_Pause},
                           {"ScrollLock", Qt::Key_ScrollLock},
                           {"Insert", Qt::Key_Insert},
                           {"Delete", Qt::Key_Delete},
                           {"Home", Qt::Key_Home},
                           {"End", Qt::Key_End},
                           {"PageUp", Qt::Key_PageUp},
                           {"PageDown", Qt::Key_PageDown}});
        for (int i = 0; i < 26; ++i) w.push_back({std::string(1, char('A' + i)), Qt::Key(Qt::Key_A + i)});
        for (int i = 0; i < 10; ++i) w.push_back({std::string(1, char('0' + i)), Qt::Key(Qt::Key_0 + i)});
        return w;
    }();
    return words;
}

std::string hotkey_key_word(Qt::Key key)
{
    for (const HotkeyKeyWord& w : hotkey_key_words())
        if (w.key == key) return w.word;
    return {};
}

std::string hotkey_key_list()
{
    // The ranges first, then each named key once, by its first word.
    std::vector<std::string> named;
    for (const HotkeyKeyWord& w : hotkey_key_words()) {
        const bool ranged = (w.key >= Qt::Key_F1 && w.key <= Qt::Key_F12) || (w.key >= Qt::Key_A && w.key <= Qt::Key_Z) ||
                            (w.key >= Qt::Key_0 && w.key <= Qt::Key_9);
        // "Break" drops out here, because looking up its key gives "Pause".
        if (!ranged && hotkey_key_word(w.key) == w.word) named.emplace_back(w.word);
    }
    std::string out = "F1-F12, A-Z, 0-9";
    for (std::size_t i = 0; i < named.size(); ++i) out += (i + 1 == named.size() ? " or " : ", ") + named[i];
    return out;
}

namespace {

std::string trim_upper(std::string s)
{
    // The character comes in as unsigned char because std::isspace is undefined for negative
    // values, which bytes beyond ASCII can be.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && blank(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The key a word of the setting names, whatever its case.
std::optional<Qt::Key> key_of_word(const std::string& upper)
{
    // Only the table's side is raised to upper case, so the caller must pass upper case: "PAGEUP"
    // matches "PageUp", "pageup" would not.
    const auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; };
    for (const HotkeyKeyWord& w : hotkey_key_words())
        if (std::ranges::equal(w.word, upper, same)) return w.key;
    return std::nullopt;
}

}  // namespace

// "ctrl + f5" splits into "CTRL" and "F5", giving Control and Key_F5. An empty part, as in
// "Ctrl+", matches nothing, and a text without a known word leaves the key unset.
ParsedHotkey parse_hotkey(const std::string& text)
{
    ParsedHotkey out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        const std::string part = trim_upper(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (part == "CTRL" || part == "CONTROL") out.modifiers |= Qt::ControlModifier;
        else if (part == "SHIFT") out.modifiers |= Qt::ShiftModifier;
        else if (part == "ALT") out.modifiers |= Qt::AltModifier;
        else if (part == "WIN" || part == "WINDOWS") out.modifiers |= Qt::MetaModifier;
        else if (const std::optional<Qt::Key> key = key_of_word(part)) out.key = key;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return out;
}

// Shift alone does not count as protection, since Shift+A is ordinary typing. Pause, Home and the
// other named keys lie below Key_F1 in Qt's numbering, so they count as typing keys too.
bool takes_over_typing(const ParsedHotkey& hotkey)
{
    if (!hotkey.key || (hotkey.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    return *hotkey.key < Qt::Key_F1 || *hotkey.key > Qt::Key_F24;
}

F12Hotkey::F12Hotkey(Callback callback, std::string key_name, BackendFactory factory, const char* unavailable_reason,
                     app::Console& console)
    : callback_(std::move(callback)),
      key_name_(std::move(key_name)),
      parsed_(parse_hotkey(key_name_)),
      factory_(std::move(factory)),
      unavailable_(unavailable_reason),
      console_(console)
{
}

F12Hotkey::~F12Hotkey()
{
    // The program keeps its listener for the whole run; a listener that is
    // destroyed (tests, a second listener) stops and is joined.
    stop();
    // Waits for a callback in progress to return, so the object must not be destroyed from inside
    // its own callback.
    if (thread_.joinable()) thread_.join();
}

std::string F12Hotkey::error() const
{
    std::lock_guard lock(error_mutex_);
    return error_;
}

void F12Hotkey::set_error(const std::string& e)
{
    std::lock_guard lock(error_mutex_);
    error_ = e;
}

void F12Hotkey::set_registration(Registration r)
{
    {
        std::lock_guard lock(registration_mutex_);
        registration_ = r;
    }
    registration_changed_.notify_all();
}

F12Hotkey::Registration F12Hotkey::wait_for_registration(std::chrono::milliseconds limit)
{
    std::unique_lock lock(registration_mutex_);
    // Without a thread nothing would ever change the state, so a refused start() is reported at
    // once instead of after the full limit.
    if (!thread_.joinable()) return Registration::Failed;
    registration_changed_.wait_for(lock, limit, [this] { return registration_ != Registration::Pending; });
    return registration_;
}

bool F12Hotkey::start()
{
    if (unavailable_) {
        set_error(unavailable_);
        return false;
    }
    if (!parsed_.key) {
        set_error("Unknown key: " + key_name_);
        return false;
    }
    // The thread stays joinable until destruction, so a second start() makes no second listener,
    // and after stop() it returns false.
    if (thread_.joinable()) return running_;
    // Set before the thread exists; otherwise run() could find it false and leave its loop at
    // once.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void F12Hotkey::stop()
{
    // Cleared before the wake, so the woken loop sees it. If run() has not yet published its
    // backend there is nothing to wake, and the loop's first test ends it.
    running_ = false;
    std::lock_guard lock(backend_mutex_);
    if (backend_) backend_->wake();
}

void F12Hotkey::run()
{
    std::unique_ptr<platform::HotkeyBackend> backend = factory_();
    if (!backend || !backend->register_hotkey(*parsed_.key, parsed_.modifiers)) {
        const std::string message =
            "Could not register " + key_name_ + " - another app may already use it. Try a different key in Settings.";
        // Stored before the state changes, so whoever sees Failed can already read the reason.
        set_error(message);
        console_.line("[F12 Hotkey] " + message);
        set_registration(Registration::Failed);
        return;
    }
    console_.line("[F12 Hotkey] Registered " + key_name_ + " successfully");
    {
        std::lock_guard lock(backend_mutex_);
        backend_ = backend.get();
    }
    listening_ = true;
    set_registration(Registration::Listening);
    while (running_) {
        const platform::HotkeyBackend::Event event = backend->wait();
        if (event == platform::HotkeyBackend::Event::Ended) break;
        // A press that arrives after stop() is dropped here.
        if (event != platform::HotkeyBackend::Event::Pressed || !running_) continue;
        const std::string title = backend->foreground_title();
        const std::uintptr_t handle = backend->foreground_handle();
        // An exception leaving the thread's function would terminate the program; caught here, it
        // costs one press and listening goes on.
        try {
            callback_(title, handle);
        } catch (const std::exception& e) {
            console_.line(std::string("[F12 Hotkey] callback error: ") + e.what());
        } catch (...) {
            console_.line("[F12 Hotkey] callback error: unknown failure");
        }
    }
    listening_ = false;
    {
        // Withdrawn under the lock before the backend is destroyed on return, so stop() cannot
        // wake a dead object.
        std::lock_guard lock(backend_mutex_);
        backend_ = nullptr;
    }
    backend->unregister_hotkey();
}

}  // namespace kestrova::app
