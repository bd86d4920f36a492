#include "app/hotkey.h"

#include "recording_console.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::app;

namespace {

TEST(Hotkey, TextFormat)
{
    const struct {
        const char* text;
        unsigned modifiers;
        std::optional<int> vk;
    } cases[] = {
        {"Ctrl+F12", 2, 123},     {" ctrl + f12 ", 2, 123}, {"F12+Ctrl", 2, 123},     {"Ctrl+Shift+L", 6, 76},
        {"Ctrl+Alt+L", 3, 76},    {"Ctrl+Shift+P", 6, 80},  {"Pause", 0, 19},         {"Break", 0, 19},
        {"ScrollLock", 0, 145},   {"F9", 0, 120},           {"F11", 0, 122},          {"Ctrl+A+B", 2, 66},
        {"Cmd+F12", 0, 123},      {"Ctrl++F12", 2, 123},    {"Win+Windows+Control+9", 10, 57},
        {"Ctrl+Shift", 6, {}},    {"Ctrl+F13", 2, {}},      {"", 0, {}},              {"PageUp", 0, 33},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), (ParsedHotkey{c.modifiers, c.vk})) << c.text;
    EXPECT_EQ(vk_codes().size(), 57u);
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

    bool register_hotkey(unsigned, int) override { return registered = accept; }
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
