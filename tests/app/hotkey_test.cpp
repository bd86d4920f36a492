#include "app/hotkey.h"
#include "app/platform/win/hotkey_keys.h"
#include "app/platform/x11_keys.h"

#include "recording_console.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::app;
using kestrova::app::platform::HotkeyBackend;
using kestrova::app::platform::make_hotkey_backend;

namespace {

TEST(Hotkey, TextFormat)
{
    using M = Qt::KeyboardModifier;
    const Qt::KeyboardModifiers none;
    const struct {
        const char* text;
        Qt::KeyboardModifiers modifiers;
        std::optional<Qt::Key> key;
    } cases[] = {
        {"Ctrl+F12", M::ControlModifier, Qt::Key_F12},
        {" ctrl + f12 ", M::ControlModifier, Qt::Key_F12},
        {"F12+Ctrl", M::ControlModifier, Qt::Key_F12},
        {"Ctrl+Shift+L", M::ControlModifier | M::ShiftModifier, Qt::Key_L},
        {"Ctrl+Alt+L", M::ControlModifier | M::AltModifier, Qt::Key_L},
        {"Pause", none, Qt::Key_Pause},
        {"Break", none, Qt::Key_Pause},
        {"ScrollLock", none, Qt::Key_ScrollLock},
        {"pagedown", none, Qt::Key_PageDown},
        {"F9", none, Qt::Key_F9},
        {"Ctrl+A+B", M::ControlModifier, Qt::Key_B},
        {"Cmd+F12", none, Qt::Key_F12},
        {"Ctrl++F12", M::ControlModifier, Qt::Key_F12},
        {"Win+Windows+Control+9", M::MetaModifier | M::ControlModifier, Qt::Key_9},
        {"Ctrl+Shift", M::ControlModifier | M::ShiftModifier, std::nullopt},
        {"Ctrl+F13", M::ControlModifier, std::nullopt},
        {"Ctrl+Space", M::ControlModifier, std::nullopt},
        {"", none, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), (ParsedHotkey{c.modifiers, c.key})) << c.text;
    EXPECT_EQ(hotkey_key_list(), "F1-F12, A-Z, 0-9, Pause, ScrollLock, Insert, Delete, Home, End, PageUp or PageDown");
}

// The Windows backend registers the documented virtual-key codes and
// modifier flags for every word the setting may name, and nothing else.
TEST(Hotkey, WindowsKeyTable)
{
    std::map<std::string, unsigned> expected = {{"Pause", 0x13}, {"Break", 0x13}, {"ScrollLock", 0x91},
                                                {"Insert", 0x2D}, {"Delete", 0x2E}, {"Home", 0x24},
                                                {"End", 0x23},   {"PageUp", 0x21}, {"PageDown", 0x22}};
    for (int i = 1; i <= 12; ++i) expected["F" + std::to_string(i)] = 0x70 + i - 1;
    for (char c = 'A'; c <= 'Z'; ++c) expected[std::string(1, c)] = unsigned(c);
    for (char c = '0'; c <= '9'; ++c) expected[std::string(1, c)] = unsigned(c);
    std::map<std::string, unsigned> registered;
    for (const HotkeyKeyWord& w : hotkey_key_words()) registered[w.word] = platform::virtual_key_of(w.key).value_or(0);
    EXPECT_EQ(registered, expected);
    for (const Qt::Key other : {Qt::Key_F13, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Up, Qt::Key_Comma})
        EXPECT_FALSE(platform::virtual_key_of(other)) << other;

    using M = Qt::KeyboardModifier;
    EXPECT_EQ(platform::modifier_flags_of(parse_hotkey("Ctrl+Shift+L").modifiers), 6u);
    EXPECT_EQ(platform::modifier_flags_of(parse_hotkey("Alt+Win+1").modifiers), 9u);
    EXPECT_EQ(platform::modifier_flags_of(M::KeypadModifier), 0u);
}

// The X11 backend grabs the key X itself names for every word of the setting
// (PageUp is X's Prior), and nothing else.
TEST(Hotkey, X11KeyTable)
{
    const std::map<std::string, std::string> x_names = {{"Break", "Pause"},       {"ScrollLock", "Scroll_Lock"},
                                                        {"PageUp", "Prior"},      {"PageDown", "Next"}};
    for (const HotkeyKeyWord& w : hotkey_key_words()) {
        std::string name = w.word;
        if (const auto it = x_names.find(name); it != x_names.end()) name = it->second;
        if (name.size() == 1) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        EXPECT_EQ(platform::keysym_of(w.key), XStringToKeysym(name.c_str())) << w.word;
    }
    for (const Qt::Key other : {Qt::Key_F13, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Up, Qt::Key_Comma})
        EXPECT_EQ(platform::keysym_of(other), 0ul) << other;
}

TEST(Hotkey, StartRefusals)
{
    F12Hotkey no_key([](const std::string&, std::uintptr_t) {}, "Ctrl+F13", [] { return nullptr; }, nullptr);
    EXPECT_FALSE(no_key.start());
    EXPECT_EQ(no_key.error(), "Unknown key: Ctrl+F13");
    F12Hotkey elsewhere([](const std::string&, std::uintptr_t) {}, "Ctrl+F12", [] { return nullptr; },
                        "Hotkeys only work on Windows");
    EXPECT_FALSE(elsewhere.start());
    EXPECT_EQ(elsewhere.error(), "Hotkeys only work on Windows");
    EXPECT_FALSE(elsewhere.running());
}

// Plays back a list of events; the title names the press.
class PlaybackBackend : public HotkeyBackend {
public:
    bool accept = true;
    std::vector<Event> events;
    int presses = 0;
    bool registered = false, unregistered = false;

    bool register_hotkey(Qt::Key, Qt::KeyboardModifiers) override { return registered = accept; }
    Event wait() override
    {
        if (events.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Event::Other;
        }
        const Event e = events.front();
        events.erase(events.begin());
        if (e == Event::Pressed) ++presses;
        return e;
    }
    std::string foreground_title() override { return "press " + std::to_string(presses); }
    std::uintptr_t foreground_handle() override { return 42; }
    void unregister_hotkey() override { unregistered = true; }
    void wake() override {}
};

TEST(Hotkey, CallbackFailureDoesNotStopLaterPresses)
{
    auto* backend = new PlaybackBackend;
    backend->events = {HotkeyBackend::Event::Pressed, HotkeyBackend::Event::Other, HotkeyBackend::Event::Pressed,
                       HotkeyBackend::Event::Ended};
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> titles;
    kestrova::test::RecordingConsole console;
    {
        F12Hotkey hotkey(
            [&](const std::string& title, std::uintptr_t handle) {
                EXPECT_EQ(handle, 42u);
                std::lock_guard lock(m);
                titles.push_back(title);
                cv.notify_all();
                if (titles.size() == 1) throw std::runtime_error("boom");
            },
            "Ctrl+F12", [backend] { return std::unique_ptr<HotkeyBackend>(backend); }, nullptr, console);
        ASSERT_TRUE(hotkey.start());
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return titles.size() == 2; }));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"press 1", "press 2"}));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"[F12 Hotkey] Registered Ctrl+F12 successfully",
                                                         "[F12 Hotkey] callback error: boom"}));
}

TEST(Hotkey, RefusedRegistrationIsReportedLater)
{
    auto* backend = new PlaybackBackend;
    backend->accept = false;
    kestrova::test::RecordingConsole console;
    F12Hotkey hotkey([](const std::string&, std::uintptr_t) {}, "Ctrl+F12",
                     [backend] { return std::unique_ptr<HotkeyBackend>(backend); }, nullptr, console);
    EXPECT_TRUE(hotkey.start());  // the conflict is found on the listener thread
    EXPECT_EQ(hotkey.wait_for_registration(std::chrono::seconds(5)), F12Hotkey::Registration::Failed);
    const std::string message = "Could not register Ctrl+F12 - another app may already use it. Try a different key in Settings.";
    EXPECT_EQ(hotkey.error(), message);
    EXPECT_TRUE(hotkey.running());
    hotkey.stop();
    EXPECT_EQ(console.lines(), std::vector<std::string>{"[F12 Hotkey] " + message});
}

TEST(Hotkey, RealKeyPressUnderXvfbAndASecondListenerIsRefused)
{
    test::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    std::mutex m;
    std::condition_variable cv;
    int presses = 0;
    kestrova::test::RecordingConsole console;
    {
        F12Hotkey first(
            [&](const std::string&, std::uintptr_t) {
                std::lock_guard lock(m);
                ++presses;
                cv.notify_all();
            },
            "Ctrl+F12", make_hotkey_backend, nullptr, console);
        ASSERT_TRUE(first.start());
        ASSERT_EQ(first.wait_for_registration(std::chrono::seconds(5)), F12Hotkey::Registration::Listening)
            << first.error();
        // With NumLock on, the same combination must still arrive.
        const std::string press = "DISPLAY=" + x.display() + " xdotool key ctrl+F12 && DISPLAY=" + x.display() +
                                  " xdotool key Num_Lock ctrl+F12 Num_Lock";
        ASSERT_EQ(std::system(press.c_str()), 0);
        {
            std::unique_lock lock(m);
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return presses == 2; })) << presses;
        }

        F12Hotkey second([](const std::string&, std::uintptr_t) {}, "Ctrl+F12", make_hotkey_backend, nullptr, console);
        EXPECT_TRUE(second.start());
        EXPECT_EQ(second.wait_for_registration(std::chrono::seconds(5)), F12Hotkey::Registration::Failed);
        EXPECT_EQ(second.error(),
                  "Could not register Ctrl+F12 - another app may already use it. Try a different key in Settings.");
    }
    unsetenv("DISPLAY");
}

}  // namespace
