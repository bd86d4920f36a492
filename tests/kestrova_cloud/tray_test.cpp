// The notification-area icon: closing the window hides it there, so that the
// hotkey stays armed; Quit ends the program. Without one, closing ends it.
#include "cloud_app.h"

#include "shell_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>

using namespace kestrova;
using namespace kestrova::cloud;

namespace {

// Collects the entries' labels in menu order and skips separators, so a comparison pins wording
// and order but not where the dividing lines stand.
QStringList action_texts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) out.append(a->text());
    return out;
}

// Finds the first entry whose text equals the label exactly, or gives nullptr. The callers
// dereference the result at once, so they must pass a label the menu really holds.
QAction* action(const QMenu* menu, const char* text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST(Tray, ClosingHidesTheWindowAndSaysSoOnce)
{
    test::Shell s;
    // Must be set before open(): open() calls deps(), and the tray factory is installed there only
    // if the flag is already true.
    s.with_tray = true;
    s.write_settings(R"({"hotkey": "Ctrl+Shift+P", "com_port": "COM7"})");
    CloudApp& app = s.open();
    app.show();
    EXPECT_FALSE(app.close());  // refused: hidden instead
    EXPECT_FALSE(app.isVisible());
    ASSERT_EQ(s.balloons.size(), 1u);
    EXPECT_EQ(s.balloons[0].first, "Kestrova Cloud is still running");
    EXPECT_EQ(s.balloons[0].second,
              "Ctrl+Shift+P still captures the patient. Open Kestrova Cloud, or Quit it, from this icon's menu.");
    app.show();
    EXPECT_FALSE(app.close());
    // Still one: the second close hides the window again but adds no balloon.
    EXPECT_EQ(s.balloons.size(), 1u);
}

TEST(Tray, TheMenuOpensPrintsReprintsAndQuits)
{
    test::Shell s;
    s.with_tray = true;
    s.write_settings(R"({"com_port": "COM7"})");
    CloudApp& app = s.open();
    QMenu* menu = app.tray_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(action_texts(menu), (QStringList{"Open", "Test print", "Reprint last label", "Settings", "Audit log", "Quit"}));
    EXPECT_FALSE(action(menu, "Reprint last label")->isEnabled());

    // The print has finished when trigger() returns, because deps() turns off printing on another
    // thread; the attempt can be counted on the next line.
    action(menu, "Test print")->trigger();
    ASSERT_EQ(s.printed.size(), 1u);
    EXPECT_EQ(app.status()->text(), "Printed: Test Patient  DOB 01/01/1980  [COM7]");
    ASSERT_TRUE(action(menu, "Reprint last label")->isEnabled());
    // Reprinting asks first. The question takes this answer from the queue; with an empty queue
    // confirm() returns false and the count would stay at 1.
    s.notifier.confirm_answers = {true};
    action(menu, "Reprint last label")->trigger();
    EXPECT_EQ(s.printed.size(), 2u);
    ASSERT_FALSE(s.notifier.boxes.empty());
    EXPECT_EQ(s.notifier.boxes.back().text, "Print the last label again?\n\nTest Patient  DOB 01/01/1980");

    action(menu, "Open")->trigger();
    EXPECT_TRUE(app.isVisible());
    action(menu, "Quit")->trigger();
    EXPECT_FALSE(app.isVisible());
    EXPECT_TRUE(s.balloons.empty());  // quitting is not hiding
}

TEST(Tray, WithoutANotificationAreaClosingAsksFirst)
{
    // Closing the window once ended the program and its hotkey without a word.
    const struct {
        const char* what;
        bool factory;  // a factory that finds no notification area, or none at all
    } cases[] = {{"no factory", false}, {"a desktop without a tray", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::Shell s;
        auto deps = s.deps();
        if (c.factory) deps.tray = [](QMenu*, std::function<void()>) { return std::unique_ptr<Tray>(); };
        // Built directly from the altered deps instead of through open(). It is declared after the
        // Shell and so destroyed before it, which matters because deps holds pointers to the
        // Shell's store, clock and notifier.
        CloudApp app(deps);
        app.show();
        EXPECT_EQ(app.tray_menu(), nullptr);
        s.notifier.confirm_answers = {false};  // Cancel
        EXPECT_FALSE(app.close());
        EXPECT_TRUE(app.isVisible());
        s.notifier.confirm_answers = {true};  // Quit
        EXPECT_TRUE(app.close());
        EXPECT_FALSE(app.isVisible());
        // Two boxes for two closes: an earlier Cancel doesn't spare the user the question next
        // time.
        ASSERT_EQ(s.notifier.boxes.size(), 2u);
        EXPECT_EQ(s.notifier.boxes[0].text, "Closing stops the hotkey. Quit Kestrova Cloud?");
        EXPECT_EQ(s.notifier.boxes[0].kind, "question Quit");
    }
}

}  // namespace
