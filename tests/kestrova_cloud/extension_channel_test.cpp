// The main window with the extension's channel open: a real WebSocket on
// loopback to the window's own receiver, the worker played by the test.
#include "cloud_app.h"
#include "extension_worker.h"
#include "popup.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <memory>

using namespace kestrova;
using kestrova::cloud::CloudApp;

namespace {

// Processes events until `done`, within a bound generous for any machine.
bool until(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(ExtensionChannel, TheWindowSaysWhileTheChannelIsOpenAndPrintChecksThePageAsItIsNow)
{
    test::Shell s;
    CloudApp& app = s.open();
    EXPECT_TRUE(app.extension_state()->isHidden());
    auto worker = std::make_unique<test::ExtensionWorker>(app.snap_server()->port());
    ASSERT_TRUE(until([&] { return !app.extension_state()->isHidden(); }));
    EXPECT_EQ(app.extension_state()->text(), "Extension: connected");
    EXPECT_EQ(app.extension_state()->accessibleName(), "Extension");

    // Jane on screen, read afresh at the press: no post is held at all.
    worker->set_page("Helix\nPatient: CITIZEN, Jane\nDOB: 04/07/1961", "Helix - Chrome");
    app.on_hotkey("Helix - Chrome", 0x4a01);
    ASSERT_TRUE(until([&] { return app.popup() && app.popup()->isVisible(); }));
    QPointer<cloud::CloudPopup> popup = app.popup();
    EXPECT_EQ(popup->name_field()->text(), "Jane Citizen");
    s.settle();

    // The app draws the next patient in place, title unchanged, and posts
    // nothing yet: Print reads the page afresh and refuses.
    worker->set_page("Helix\nPatient: SMITH, John\nDOB: 01/02/1950", "Helix - Chrome");
    popup->go();
    EXPECT_TRUE(s.printed.empty());
    EXPECT_EQ(popup->stale_note()->text(), "Not printed: the browser now shows John Smith, not Jane Citizen.");
    popup->reject();

    // The worker goes (the browser stopped it): the line goes, and captures use the posts.
    worker.reset();
    ASSERT_TRUE(until([&] { return app.extension_state()->isHidden(); }));
}

}  // namespace
