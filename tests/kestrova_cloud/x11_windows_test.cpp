// The foreground window and its title as the Linux screen reader finds them,
// on a private X server with no window manager (so _NET_ACTIVE_WINDOW is ours
// to set or leave out).
#include "xvfb.h"

#include "cloud_context/accessibility.h"
#include "cloud_context/platform/linux/x11_windows.h"
#include "cloud_context/platform/screen_backend.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace {

using kestrova::cloud_context::platform::X11Windows;

class X11WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", x_.display().c_str(), 1);
        d_ = XOpenDisplay(x_.display().c_str());
        ASSERT_NE(d_, nullptr);
        root_ = DefaultRootWindow(d_);
    }
    void TearDown() override
    {
        if (d_) XCloseDisplay(d_);
    }

    Window window(Window parent)
    {
        const Window w = XCreateSimpleWindow(d_, parent, 0, 0, 200, 100, 0, 0, 0);
        XMapWindow(d_, w);
        XSync(d_, False);
        return w;
    }
    void set_property(Window w, const char* name, const char* type, const std::string& bytes)
    {
        XChangeProperty(d_, w, XInternAtom(d_, name, False), XInternAtom(d_, type, False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        XSync(d_, False);
    }
    void set_active(Window w)
    {
        const unsigned long value = w;
        XChangeProperty(d_, root_, XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(d_, False);
    }
    void focus(Window w)
    {
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
    }

    kestrova::test::XServer x_;
    Display* d_ = nullptr;
    Window root_ = 0;
};

TEST_F(X11WindowsTest, TitlesInEitherEncoding)
{
    const Window utf8 = window(root_);
    set_property(utf8, "_NET_WM_NAME", "UTF8_STRING", "Zoë Ngata - Helix");
    set_property(utf8, "WM_NAME", "STRING", "ignored when the UTF-8 title exists");
    const Window latin1 = window(root_);
    set_property(latin1, "WM_NAME", "STRING", "Caf\xE9 - Helix");  // Latin-1 bytes
    const Window untitled = window(root_);

    X11Windows x;
    ASSERT_TRUE(x.connected());
    EXPECT_EQ(x.title(static_cast<std::uint32_t>(utf8)), "Zoë Ngata - Helix");
    EXPECT_EQ(x.title(static_cast<std::uint32_t>(latin1)), "Café - Helix");
    EXPECT_EQ(x.title(static_cast<std::uint32_t>(untitled)), "");
    // A window that closed meanwhile is an empty answer, not an X error that
    // ends the program.
    XDestroyWindow(d_, latin1);
    XSync(d_, False);
    EXPECT_EQ(x.title(static_cast<std::uint32_t>(latin1)), "");
    EXPECT_EQ(x.pid(static_cast<std::uint32_t>(latin1)), std::nullopt);
}

TEST_F(X11WindowsTest, TheActiveWindow)
{
    const Window browser = window(root_);
    set_property(browser, "WM_NAME", "STRING", "Patient Summary - Helix");
    const Window inner = window(browser);  // toolkits focus an inner window
    const Window other = window(root_);
    set_property(other, "WM_NAME", "STRING", "Terminal");

    X11Windows x;
    // No window manager and nothing focused.
    EXPECT_EQ(x.active_window(), 0u);
    // Without _NET_ACTIVE_WINDOW the focus tells, climbed to the titled window.
    focus(inner);
    EXPECT_EQ(x.active_window(), static_cast<std::uint32_t>(browser));
    // A window manager's word comes first.
    set_active(other);
    EXPECT_EQ(x.active_window(), static_cast<std::uint32_t>(other));
    // A window manager that says "none" leaves it to the focus again.
    set_active(None);
    EXPECT_EQ(x.active_window(), static_cast<std::uint32_t>(browser));
}

// A display that cannot be reached is this desktop's problem: the user is
// told so in its words, never to install Windows updates.
TEST(LinuxScreenReader, AnUnreachableDisplayIsExplainedInThisDesktopsWords)
{
    const char* before = std::getenv("DISPLAY");
    const std::string saved = before ? before : "";
    setenv("DISPLAY", ":1999", 1);  // no X server answers there
    kestrova::cloud_context::AccessibilityReader reader(kestrova::cloud_context::platform::system_screen());
    const auto [text, structure, record, reading] = reader.read_focused_page();
    if (saved.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_TRUE(text.isEmpty());
    const std::string error = record.error.toStdString();
    EXPECT_EQ(error.find("Windows"), std::string::npos) << error;
    // Without an accessibility bus the read stops before the display is asked.
    if (error.find("accessibility bus (AT-SPI) cannot be reached") != std::string::npos)
        GTEST_SKIP() << "no accessibility bus in this session: " << error;
    EXPECT_NE(error.find("the desktop's display cannot be reached"), std::string::npos) << error;
}

}  // namespace
