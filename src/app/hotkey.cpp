#include "hotkey.h"

#include <algorithm>
#include <cctype>

namespace kestrova::app {

const std::map<std::string, int>& vk_codes()
{
    static const std::map<std::string, int> codes = [] {
        std::map<std::string, int> m;
        for (int i = 1; i <= 12; ++i) m["F" + std::to_string(i)] = 0x70 + i - 1;
        m["PAUSE"] = 0x13;
        m["BREAK"] = 0x13;
        m["SCROLLLOCK"] = 0x91;
        m["INSERT"] = 0x2D;
        m["DELETE"] = 0x2E;
        m["HOME"] = 0x24;
        m["END"] = 0x23;
        m["PAGEUP"] = 0x21;
        m["PAGEDOWN"] = 0x22;
        for (char c = 'A'; c <= 'Z'; ++c) m[std::string(1, c)] = c;
        for (char c = '0'; c <= '9'; ++c) m[std::string(1, c)] = c;
        return m;
    }();
    return codes;
}

namespace {
std::string trim_upper(std::string s)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && blank(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
}  // namespace

ParsedHotkey parse_hotkey(const std::string& text)
{
    ParsedHotkey out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        const std::string part = trim_upper(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (part == "CTRL" || part == "CONTROL") out.modifiers |= MOD_CONTROL_FLAG;
        else if (part == "SHIFT") out.modifiers |= MOD_SHIFT_FLAG;
        else if (part == "ALT") out.modifiers |= MOD_ALT_FLAG;
        else if (part == "WIN" || part == "WINDOWS") out.modifiers |= MOD_WIN_FLAG;
        else if (const auto it = vk_codes().find(part); it != vk_codes().end()) out.vk = it->second;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return out;
}

bool takes_over_typing(const ParsedHotkey& hotkey)
{
    constexpr int VK_F1 = 0x70, VK_F24 = 0x87;
    if (!hotkey.vk || (hotkey.modifiers & (MOD_CONTROL_FLAG | MOD_ALT_FLAG | MOD_WIN_FLAG))) return false;
    return *hotkey.vk < VK_F1 || *hotkey.vk > VK_F24;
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
    if (!parsed_.vk) {
        set_error("Unknown key: " + key_name_);
        return false;
    }
    if (thread_.joinable()) return running_;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void F12Hotkey::stop()
{
    running_ = false;
    std::lock_guard lock(backend_mutex_);
    if (backend_) backend_->wake();
}

void F12Hotkey::run()
{
    std::unique_ptr<HotkeyBackend> backend = factory_();
    if (!backend || !backend->register_hotkey(parsed_.modifiers, *parsed_.vk)) {
        const std::string message =
            "Could not register " + key_name_ + " - another app may already use it. Try a different key in Settings.";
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
        const HotkeyBackend::Event event = backend->wait();
        if (event == HotkeyBackend::Event::Ended) break;
        if (event != HotkeyBackend::Event::Pressed || !running_) continue;
        const std::string title = backend->foreground_title();
        const std::uintptr_t handle = backend->foreground_handle();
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
        std::lock_guard lock(backend_mutex_);
        backend_ = nullptr;
    }
    backend->unregister_hotkey();
}

}  // namespace kestrova::app
