// The main window against a real X server: the hotkey grab and the keyboard
// handed back to the browser's window after a popup.
#include "cloud_app.h"
#include "popup.h"

#include "shell_fixture.h"
#include "xvfb.h"

#include "app/platform/foreground.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include <X11/Xlib.h>

#include <cstdlib>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;

namespace {

struct OnXServer : ::testing::Test {
    test::XServer x;
    void SetUp() override
    {
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", x.display().c_str(), 1);
    }
    void TearDown() override { unsetenv("DISPLAY"); }
};

TEST_F(OnXServer, HotkeyHeldByAnotherProgramIsShownInRed)
{
    F12Hotkey other([](const std::string&, std::uintptr_t) {}, "Ctrl+F12");
    ASSERT_TRUE(other.start());
    ASSERT_EQ(other.wait_for_registration(std::chrono::seconds(5)), F12Hotkey::Registration::Listening);

    test::Shell s;
    auto deps = s.deps();
    deps.hotkey_unavailable = nullptr;
    deps.hotkey_backend = app::platform::make_hotkey_backend;
    CloudApp app(deps);
    EXPECT_TRUE(app.status()->text().startsWith("Hotkey NOT registered: Could not register Ctrl+F12"))
        << app.status()->text().toStdString();
    EXPECT_TRUE(app.status()->styleSheet().contains("#b00020"));
}

TEST_F(OnXServer, ClosingTheHotkeyPopupGivesTheKeyboardBackToTheBrowserWindow)
{
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window browser = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0);
    const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 310, 0, 300, 200, 0, 0, 0);
    XMapWindow(d, browser);
    XMapWindow(d, other);
    XSync(d, False);
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);

    test::Shell s;
    auto deps = s.deps();
    deps.activate_window = kestrova::app::platform::activate_window;  // the real one
    CloudApp app(deps);
    for (const bool print : {false, true}) {
        XSetInputFocus(d, other, RevertToParent, CurrentTime);
        XSync(d, False);
        app.on_hotkey("Helix - Chrome", static_cast<std::uintptr_t>(browser));
        QCoreApplication::processEvents();
        test::settle(app);
        ASSERT_TRUE(app.popup());
        if (print) {
            app.popup()->name_field()->setText("Jane Citizen");
            app.popup()->dob_field()->setText("04/07/1961");
            app.popup()->go();
        } else {
            app.popup()->reject();
        }
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        EXPECT_EQ(focus, browser) << (print ? "after printing" : "after cancelling");
    }
    XCloseDisplay(d);
}

}  // namespace
