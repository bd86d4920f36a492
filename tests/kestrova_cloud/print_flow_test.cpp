#include "cloud_app.h"
#include "popup.h"
#include "press_note.h"
#include "settings_window.h"

#include "shell_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;

namespace {

QStringList audit_rows(const test::Shell& s)
{
    QStringList rows = s.read(s.files.audit).split("\r\n", Qt::SkipEmptyParts);
    if (!rows.isEmpty()) rows.removeFirst();  // header
    for (QString& r : rows) r = r.section(',', 1);  // drop the time stamp
    return rows;
}

TEST(PrintFlow, WakeDecisionOverATimeline)
{
    test::Shell s;
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
    CloudApp& app = s.open();
    s.failing["COM7"] = "The printer did not answer.";
    app.test_print();  // the first print of a run wakes, even when it fails
    s.failing.clear();
    s.clock.advance(60);
    app.test_print();  // no success yet: still wakes
    s.clock.advance(600);
    app.test_print();  // 10 minutes after a success: no wake
    s.clock.advance(1800);
    app.test_print();  // exactly 1800 s: no wake
    s.clock.advance(1801);
    app.test_print();  // 1801 s: wakes
    std::vector<bool> wakes;
    for (const auto& [port, wake] : s.printed) wakes.push_back(wake);
    EXPECT_EQ(wakes, (std::vector<bool>{true, true, false, false, true}));
}

TEST(PrintFlow, PortsInOrderAndTheGoodPortRemembered)
{
    test::Shell s;
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}, {"COM4", "USB Serial", "", "", std::nullopt}};
    s.write_settings(R"({"com_port": "Auto", "last_good_port": "COM12"})");
    CloudApp& app = s.open();
    s.failing["COM7"] = "Could not open COM7: busy";
    app.print_label("Jane Citizen", "", "");
    const std::string console = s.console.text();
    EXPECT_EQ(s.printed, (std::vector<std::tuple<QString, bool>>{{"COM7", true}, {"COM4", true}}));
    EXPECT_NE(console.find("[Cloud] print failed on COM7: Could not open COM7: busy\n"), std::string::npos);
    EXPECT_EQ(app.status()->text(), "Printed: Jane Citizen  [COM4]");
    EXPECT_TRUE(app.status()->styleSheet().contains("#1a7f37"));
    EXPECT_TRUE(s.read(s.files.settings).contains(R"("last_good_port": "COM4")"));
    EXPECT_EQ(audit_rows(s), QStringList{"Jane Citizen,,cloud,yes,"});
    // The remembered port goes first next time.
    s.printed.clear();
    app.print_label("Jane Citizen", "04/07/1961", "");
    EXPECT_EQ(std::get<0>(s.printed.front()), "COM4");
    EXPECT_EQ(app.status()->text(), "Printed: Jane Citizen  DOB 04/07/1961  [COM4]");
    EXPECT_EQ(QImage(s.files.last_label).size(), QSize(384, 240));
}

TEST(PrintFlow, EveryPortFails)
{
    test::Shell s;
    s.write_settings(R"({"com_port": "COM5"})");
    CloudApp& app = s.open();
    s.failing["COM5"] = "The printer refused the command.";
    app.print_label("Jane Citizen", "04/07/1961", "");
    const QString error = "The printer refused the command.";
    EXPECT_EQ(app.status()->text(), "Print failed: " + error);
    EXPECT_TRUE(app.status()->styleSheet().contains("#b00020"));
    ASSERT_EQ(s.notifier.boxes.size(), 1u);
    EXPECT_EQ(s.notifier.boxes[0].text,
              "Could not print.\n\n" + error +
                  "\n\nCheck the printer is on, has label roll, and is connected.\n\n"
                  "Retry printing 1 label for Jane Citizen, 04/07/1961.");
    EXPECT_EQ(s.printed, (std::vector<std::tuple<QString, bool>>{{"COM5", true}}));
    // The whole row, its time from the program's clock.
    EXPECT_EQ(s.read(s.files.audit), "timestamp,name,dob,source,success,error\r\n"
                                     "2026-12-15T09:00:00,Jane Citizen,04/07/1961,cloud,no,The printer refused the command.\r\n");
    EXPECT_TRUE(QFile::exists(s.files.last_label));  // replaced even though the print failed
    EXPECT_FALSE(s.read(s.files.settings).contains("last_good_port"));
}

TEST(PrintFlow, TapeSizesFromTheSettings)
{
    const struct {
        const char* json;
        QSize size;  // empty: the label cannot be built
    } cases[] = {
        {R"({"tape_width": "62", "tape_height": 30})", {384, 240}},
        {R"({"tape_width": 40.9, "tape_height": "  25 "})", {320, 200}},
        {R"({"tape_width": "62.5"})", {}},
        {R"({"tape_width": "abc"})", {}},
        {R"({"tape_height": -5})", {}},
        {R"({"tape_height": 0})", {}},
        {R"({"tape_height": 99999})", {}},
        {R"({})", {384, 240}},
    };
    for (const auto& c : cases) {
        test::Shell s;
        s.write_settings(c.json);
        s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
        CloudApp& app = s.open();
        app.test_print();
        if (c.size.isEmpty()) {
            EXPECT_TRUE(app.status()->text().startsWith("Could not build the label: ")) << c.json;
            ASSERT_EQ(s.notifier.boxes.size(), 1u) << c.json;
            EXPECT_TRUE(s.notifier.boxes[0].text.startsWith("Label error:\n")) << c.json;
            EXPECT_TRUE(s.printed.empty());
            EXPECT_FALSE(QFile::exists(s.files.audit)) << c.json;
        } else {
            EXPECT_EQ(QImage(s.files.last_label).size(), c.size) << c.json;
            EXPECT_EQ(audit_rows(s), QStringList{"Test Patient,01/01/1980,cloud,yes,"}) << c.json;
        }
    }
}

TEST(PrintFlow, ManualPrint)
{
    test::Shell s;
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
    CloudApp& app = s.open();
    app.m_name()->setText("   ");
    app.manual_print();
    ASSERT_EQ(s.notifier.boxes.size(), 1u);
    EXPECT_EQ(s.notifier.boxes[0], (test::RecordingNotifier::Box{"warning", "Kestrova Cloud", "Please enter the patient name."}));
    EXPECT_TRUE(s.printed.empty());
    app.m_name()->setText(" Ruth Brannock ");
    app.m_dob()->setText(" 04/09/1941");
    app.manual_print();
    EXPECT_EQ(app.status()->text(), "Printed: Ruth Brannock  DOB 04/09/1941  [COM7]");
    EXPECT_EQ(app.m_name()->text(), " Ruth Brannock ");  // the fields keep their texts
}

TEST(PrintFlow, ManualDateOfBirthIsReadBeforeItPrints)
{
    // Typed dates once printed exactly as typed, impossible ones included.
    test::Shell s;
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
    CloudApp& app = s.open();
    app.m_name()->setText("Ruth Brannock");
    for (const char* impossible : {"31/02/1950", "01/01/2999", "next week"}) {
        app.m_dob()->setText(impossible);
        EXPECT_EQ(app.m_dob_hint()->text(), "not a possible date of birth");
        app.manual_print();
        ASSERT_FALSE(s.notifier.boxes.empty());
        EXPECT_EQ(s.notifier.boxes.back().text,
                  QString("\"%1\" is not a possible date of birth. Type it as DD/MM/YYYY, or leave it empty.").arg(impossible));
    }
    EXPECT_TRUE(s.printed.empty());

    app.m_dob()->setText("1/2/45");
    EXPECT_EQ(app.m_dob_hint()->text(), "prints as 01/02/1945");
    app.manual_print();  // shows the date it read, prints nothing yet
    EXPECT_TRUE(s.printed.empty());
    EXPECT_EQ(app.m_dob()->text(), "01/02/1945");
    EXPECT_EQ(app.m_dob_hint()->text(), "Date of birth read as 01/02/1945 - check it, then print again.");
    // Seen whole, at the window's smallest size too: it was cut off ("...01/02/1945 - check").
    app.show();
    app.resize(app.minimumSizeHint());
    QCoreApplication::processEvents();
    QLabel* hint = app.m_dob_hint();
    EXPECT_GE(hint->width(), hint->minimumSizeHint().width());
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
    app.manual_print();
    EXPECT_EQ(s.printed.size(), 1u);
    EXPECT_EQ(app.status()->text(), "Printed: Ruth Brannock  DOB 01/02/1945  [COM7]");
}

TEST(MainWindow, StartUpStatusAndInstruction)
{
    test::Shell s;
    s.write_settings(R"({"hotkey": "Ctrl+Shift+P"})");
    CloudApp& app = s.open();
    const std::string console = s.console.text();
    EXPECT_EQ(app.windowTitle(), "Kestrova Cloud cloud-v2.4 (engine v19.3)");
    const QString dead = "Hotkey NOT registered: Hotkeys only work on Windows. If another Kestrova is running, close it "
                         "and restart this app.";
    EXPECT_EQ(app.status()->text(), dead);
    // A dead hotkey is a state: its own line keeps saying so after the next
    // status, and so does the instruction line; a screen reader hears it.
    EXPECT_EQ(app.instruction()->text(), "Ctrl+Shift+P does NOT work - type the details below, or choose another hotkey in "
                                         "Settings.");
    app.test_print();
    EXPECT_NE(app.status()->text(), dead);
    EXPECT_FALSE(app.hotkey_state()->isHidden());
    EXPECT_EQ(app.hotkey_state()->text(), dead);
    EXPECT_EQ(app.hotkey_state()->accessibleDescription(), dead);
    EXPECT_NE(console.find("[Cloud] Hotkey NOT registered"), std::string::npos);
    EXPECT_NE(console.find("[Cloud] extension receiver on 127.0.0.1:"), std::string::npos);
    EXPECT_TRUE(app.snap_server()->running());
    app.show_help();
    ASSERT_FALSE(s.notifier.boxes.empty());
    EXPECT_TRUE(s.notifier.boxes.back().text.contains("2. Press the hotkey (default Ctrl+F12)."));
    // What the extension is, how to tell it works, and where its guide is.
    EXPECT_TRUE(s.notifier.boxes.back().text.contains("The browser extension (Kestrova Connector)"));
    EXPECT_TRUE(s.notifier.boxes.back().text.contains("It is working when"));
    EXPECT_TRUE(s.notifier.boxes.back().text.contains(QDir::toNativeSeparators(s.dir.filePath("INSTALL_EXTENSION.txt"))))
        << s.notifier.boxes.back().text.toStdString();
    // 660 x 500 at least, and room for every line: at 660 x 500 the red
    // hotkey line once squashed the typing fields to slivers.
    app.show();
    QCoreApplication::processEvents();
    EXPECT_GE(app.minimumSize().width(), 660);
    EXPECT_GE(app.minimumSize().height(), 500);
    app.resize(660, 500);
    QCoreApplication::processEvents();
    for (QLineEdit* field : {app.m_name(), app.m_dob(), app.m_notes()})
        EXPECT_GE(field->height(), field->minimumSizeHint().height()) << field->accessibleName().toStdString();
}

TEST(MainWindow, HotkeyRegistrationRefusedIsShownInRed)
{
    // The window once showed green "armed" while the key was dead.
    test::Shell s;
    auto deps = s.deps();
    deps.hotkey_unavailable = nullptr;
    deps.hotkey_backend = [] { return std::make_unique<test::PlaybackHotkey>(false); };
    CloudApp app(deps);
    EXPECT_EQ(app.status()->text(),
              "Hotkey NOT registered: Could not register Ctrl+F12 - another app may already use it. Try a different key "
              "in Settings. If another Kestrova is running, close it and restart this app.");
    EXPECT_TRUE(app.status()->styleSheet().contains("#b00020"));
}

TEST(MainWindow, OnePopupAtATimeAndTheKeyboardGoesBackToTheBrowser)
{
    test::Shell s;
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
    CloudApp& app = s.open();
    const auto post = [&](const char* text) {
        s.store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/p", "Helix - Chrome", text, true, s.store.clock()));
    };
    post("Patient: CITIZEN, Jane\nDOB: 04/07/1961\n");
    app.on_hotkey("Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    QPointer<CloudPopup> first = app.popup();
    ASSERT_TRUE(first);
    post("Patient: SMITH, John\nDOB: 01/02/1950\n");
    app.on_hotkey("Helix - Chrome", 0x4a02);
    QCoreApplication::processEvents();
    s.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first popup closed without printing, and said so.
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_TRUE(s.console.has("[Cloud] the earlier check-and-print popup was closed without printing: a new capture "
                              "replaces it"));
    EXPECT_TRUE(s.printed.empty());
    EXPECT_TRUE(s.activated.empty());  // the new popup holds the keyboard
    ASSERT_TRUE(app.popup());
    EXPECT_EQ(app.popup()->name_field()->text(), "John Smith");
    app.popup()->go();
    EXPECT_EQ(s.printed.size(), 1u);
    EXPECT_EQ(app.popup(), nullptr);
    // The browser window of the second press gets the foreground back, and
    // our window's focus is on a text field, never a button.
    EXPECT_EQ(s.activated, std::vector<std::uintptr_t>{0x4a02});
    EXPECT_EQ(app.focusWidget(), app.m_name());

    // A cancelled popup hands the keyboard back too.
    app.on_hotkey("Helix - Chrome", 0x4a03);
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_TRUE(app.popup());
    app.popup()->reject();
    EXPECT_EQ(s.activated, (std::vector<std::uintptr_t>{0x4a02, 0x4a03}));
    EXPECT_EQ(s.printed.size(), 1u);

    // A press made while our own popup had the keyboard: the keyboard still
    // goes back to the browser of the first press, not to the closed popup.
    app.on_hotkey("Helix - Chrome", 0x4a04);
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_TRUE(app.popup());
    app.on_hotkey("Kestrova Cloud - check details", static_cast<std::uintptr_t>(app.popup()->winId()));
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_TRUE(app.popup());
    app.popup()->reject();
    EXPECT_EQ(s.activated.back(), 0x4a04u);
}

// Every label printed from a popup teaches where the practice system shows
// its patient: kept in learned.json beside settings.json, without the patient.
TEST(MainWindow, APrintFromThePopupTeachesThePracticeSystem)
{
    test::Shell s;
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
    CloudApp& app = s.open();
    const auto print_from = [&](const char* text, std::uintptr_t window) {
        s.store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/p/1", "Helix - Chrome", text, true,
                                                                s.store.clock()));
        app.on_hotkey("Helix - Chrome", window);
        QCoreApplication::processEvents();
        s.settle();
        ASSERT_TRUE(app.popup());
        app.popup()->go();
    };
    print_from("Patient: CITIZEN, Jane\nDOB: 04/07/1961\n", 0x4a01);
    ASSERT_EQ(s.printed.size(), 1u) << s.console.text();
    EXPECT_NE(s.console.text().find("[Cloud] learned: learned from shape s1 (1 patients)"), std::string::npos) << s.console.text();
    QFile f(QFileInfo(s.files.settings).dir().filePath(QStringLiteral("learned.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString learned = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(learned.contains(QStringLiteral("pms.example")));
    EXPECT_FALSE(learned.contains(QStringLiteral("Citizen"), Qt::CaseInsensitive));
    EXPECT_FALSE(learned.contains(QStringLiteral("1961")));
}

// A popup left open while the record in the tab changed: Enter once printed
// the patient it was opened for. It now says so and offers to read again.
TEST(MainWindow, APopupWhosePageHasMovedOnPrintsNothingUntilReadAgain)
{
    test::Shell s;
    CloudApp& app = s.open();
    const auto post = [&](const char* text) {
        s.store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/p", "Helix - Chrome", text, true, s.store.clock()));
    };
    post("Patient: CITIZEN, Jane\nDOB: 04/07/1961\n");
    app.on_hotkey("Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    QPointer<CloudPopup> popup = app.popup();
    ASSERT_TRUE(popup);
    popup->notes_field()->setText("fasting");

    post("Patient: SMITH, John\nDOB: 01/02/1950\n");
    popup->go();
    EXPECT_TRUE(s.printed.empty());
    ASSERT_TRUE(app.popup());
    EXPECT_TRUE(popup->stale_note()->isVisibleTo(popup));
    EXPECT_EQ(popup->stale_note()->text(), "Not printed: the browser now shows John Smith, not Jane Citizen.");
    EXPECT_TRUE(s.console.has("[Cloud] not printed: the browser now shows John Smith, not Jane Citizen."));

    // Back on Jane's record, read again: the same popup, with its notes, prints.
    s.clock.advance(app::POPUP_TRUST_S + 5);
    post("Patient: CITIZEN, Jane\nDOB: 04/07/1961\n");
    popup->read_again_button()->click();
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_EQ(app.popup(), popup.data());
    EXPECT_FALSE(popup->stale_note()->isVisibleTo(popup)) << s.console.text();
    EXPECT_EQ(popup->notes_field()->text(), "fasting");
    popup->go();
    ASSERT_EQ(s.printed.size(), 1u);
    EXPECT_TRUE(audit_rows(s).value(0).startsWith("Jane Citizen,04/07/1961,cloud,yes")) << audit_rows(s).join('|').toStdString();

    // Read again on another patient: a popup of that patient replaces it.
    post("Patient: CITIZEN, Jane\nDOB: 04/07/1961\n");
    app.on_hotkey("Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    popup = app.popup();
    ASSERT_TRUE(popup);
    post("Patient: SMITH, John\nDOB: 01/02/1950\n");
    popup->read_again_button()->click();
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_TRUE(app.popup());
    EXPECT_EQ(app.popup()->name_field()->text(), "John Smith");
    EXPECT_EQ(s.printed.size(), 1u);
}

TEST(MainWindow, AnEmptyCaptureKeepsTheOpenPopupOnlyWhileTheSameWindowIsInFront)
{
    test::Shell s;
    CloudApp& app = s.open();
    s.store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/p", "CITIZEN, Jane - Helix",
                                                     "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n", true, s.store.clock()));
    app.on_hotkey("CITIZEN, Jane - Helix - Google Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    QPointer<CloudPopup> jane = app.popup();
    ASSERT_TRUE(jane);
    ASSERT_EQ(jane->name_field()->text(), "Jane Citizen");
    // The tab moves on; its page is not there yet.
    s.store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/p", "", "page is changing", true,
                                                     snapshot_server::TabRef{"b", 1, 1}, true, s.store.clock()));
    const struct {
        const char* what;
        const char* title;
        bool kept;
    } presses[] = {
        {"the same window, no one read: kept", "CITIZEN, Jane - Helix - Google Chrome", true},
        {"the window shows another page: a popup of its own, empty", "Loading - Helix - Google Chrome", false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        app.on_hotkey(p.title, 0x4a01);
        QCoreApplication::processEvents();
        s.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(app.popup());
        EXPECT_EQ(app.popup() == jane.data(), p.kept);
        EXPECT_EQ(app.popup()->name_field()->text(), p.kept ? "Jane Citizen" : "");
    }
    EXPECT_TRUE(s.printed.empty());
}

// The capture reads the screen on a worker: the window answers while a slow
// browser is read, and a second press meanwhile is taken once the first
// capture's popup is up, not lost and not run beside it.
TEST(MainWindow, TheWindowAnswersWhileAPageIsReadAndAPressMeanwhileIsTakenAfter)
{
    test::Shell s;
    cloud_context::platform::PlaybackWindow slow;
    slow.title = "CITIZEN, Jane - Helix - Chrome";
    slow.root = {"Browser", false, false, {{"Patient: CITIZEN, Jane", false, false, {}, {}, {}}, {"DOB: 04/07/1961", false, false, {}, {}, {}}}, {}, {}};
    slow.bulk_blocks = std::chrono::milliseconds(600);
    s.screen = cloud_context::platform::PlaybackScreen(slow);
    CloudApp& app = s.open();
    app.on_hotkey("CITIZEN, Jane - Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.capturing());
    EXPECT_FALSE(app.popup());
    app.on_hotkey("CITIZEN, Jane - Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_TRUE(app.popup());
    const auto captured = [&] {
        int n = 0;
        for (const std::string& l : s.console.lines()) n += l.rfind("[Cloud] Captured: Jane Citizen DOB 04/07/1961", 0) == 0;
        return n;
    };
    EXPECT_EQ(captured(), 1);
    // The second press's capture: the same patient again, so the open popup stays.
    const char* kept = "[Cloud] the open check-and-print popup is kept: the browser shows no other patient";
    QElapsedTimer waited;
    waited.start();
    while (!s.console.has(kept) && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(s.console.has(kept));
    EXPECT_EQ(captured(), 1);
    EXPECT_FALSE(app.capturing());
}

TEST(MainWindow, AHungBrowserStillOpensThePopupAfterTheTimeOut)
{
    test::Shell s;
    cloud_context::platform::PlaybackWindow hung;
    hung.root = {"Browser", false, false, {{"Patient: CITIZEN, Jane", false, false, {}, {}}}, {}};
    hung.bulk_blocks = std::chrono::milliseconds(9000);
    s.screen = cloud_context::platform::PlaybackScreen(hung);
    CloudApp& app = s.open();
    app.on_hotkey("Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();  // the capture: about 6 s
    s.settle();
    ASSERT_TRUE(app.popup());
    EXPECT_EQ(app.popup()->source_line()->text(), "Nothing: reading the screen took too long.");
    EXPECT_EQ(app.status()->text(), "Could not read a patient from the browser - type the details in the popup.");
    EXPECT_TRUE(s.console.has("[Cloud] capture timed out"));
    EXPECT_TRUE(s.console.has("   note: the browser did not respond within 6 seconds - type the details below"));
    // The window is free again; the late worker's patient never reaches the popup.
    QPointer<CloudPopup> popup = app.popup();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(app.popup(), popup.data());
    EXPECT_EQ(app.popup()->name_field()->text(), "");
}

TEST(MainWindow, AHotkeyPressWhileAMessageIsOpenIsRefused)
{
    // Replacing a popup whose warning box was open destroyed the box while it
    // ran; any open message must be answered first.
    test::Shell s;
    CloudApp& app = s.open();
    app.on_hotkey("Helix - Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    QPointer<CloudPopup> popup = app.popup();
    ASSERT_TRUE(popup);
    auto* box = new QMessageBox(QMessageBox::Warning, "Kestrova Cloud", "Please enter the patient name.",
                                QMessageBox::Ok, popup);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    app.on_hotkey("Helix - Chrome", 0x4a02);
    QCoreApplication::processEvents();
    s.settle();
    EXPECT_EQ(app.status()->text(), "Close the open message first, then press the hotkey again.");
    // Said where the user looks too, without taking the keyboard.
    ASSERT_TRUE(app.press_note());
    EXPECT_TRUE(app.press_note()->isVisible());
    EXPECT_EQ(app.press_note()->text(), "Close the open message first, then press the hotkey again.");
    EXPECT_EQ(app.press_note()->accessibleDescription(), app.press_note()->text());
    EXPECT_TRUE(app.press_note()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(app.press_note()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(app.press_note()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(QApplication::activeWindow(), app.press_note());
    EXPECT_NE(QApplication::focusWidget(), app.press_note());
    EXPECT_EQ(app.press_note()->hide_timer().interval(), PressNote::SHOWN_MS);
    EXPECT_TRUE(app.press_note()->hide_timer().isActive());
    EXPECT_EQ(app.popup(), popup.data());
    EXPECT_TRUE(box->isVisible());
    box->close();
    delete box;
}

TEST(MainWindow, BrokenSettingsFileIsKeptAndShown)
{
    // It was once replaced by the defaults at the next print without a word.
    test::Shell s;
    s.write_settings(R"({"clinic_name": "Hillside", "com_port": "COM)");
    s.ports = {{"COM7", "CH340", "", "", 0x1A86}};
    CloudApp& app = s.open();
    // The hotkey's failure stays beside it.
    EXPECT_EQ(app.status()->text(),
              "Hotkey NOT registered: Hotkeys only work on Windows. If another Kestrova is running, close it and restart "
              "this app.\nsettings.json could not be read - the defaults are in use. The old file is kept as "
              "settings.json.bad.");
    EXPECT_TRUE(app.status()->styleSheet().contains("#b00020"));
    app.test_print();
    EXPECT_EQ(s.read(s.files.settings + ".bad"), R"({"clinic_name": "Hillside", "com_port": "COM)");
}

TEST(MainWindow, AHotkeyThatWouldTakeOverTypingIsRefusedOnLoading)
{
    const QString refused = "The hotkey \"a\" in %1 was refused: without Ctrl, Alt or Win it would take that key from "
                            "typing. Ctrl+F12 is armed instead - choose another in Settings.";
    const struct {
        const char* what;
        const char* user_file;    // settings.json, or nullptr for none
        const char* clinic_file;  // the clinic defaults, or nullptr for none
        QString status;           // %1: the clinic defaults file
        const char* armed;
    } cases[] = {
        {"the user's own", R"({"hotkey": "a"})", nullptr, refused.arg("settings.json"), "Ctrl+F12"},
        {"an allowed one", R"({"hotkey": "F9"})", nullptr, "Ready. F9 is armed - open a patient in the browser and press it.", "F9"},
        // It was once said to be in settings.json, which IT would not find it in.
        {"the clinic's", nullptr, R"({"hotkey": "a"})", refused, "Ctrl+F12"},
        {"the user's over the clinic's", R"({"hotkey": "a"})", R"({"hotkey": "F9"})", refused.arg("settings.json"), "Ctrl+F12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::Shell s;
        if (c.user_file) s.write_settings(c.user_file);
        auto deps = s.deps();
        deps.files.clinic_defaults = s.dir.filePath("defaults.json");
        if (c.clinic_file) {
            QFile f(deps.files.clinic_defaults);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.clinic_file);
        }
        deps.hotkey_unavailable = nullptr;
        deps.hotkey_backend = [] { return std::make_unique<test::PlaybackHotkey>(true); };
        CloudApp app(deps);
        const bool ok = QString(c.armed) != "Ctrl+F12";
        EXPECT_EQ(app.status()->text(), c.status.contains("%1") ? c.status.arg(QDir::toNativeSeparators(deps.files.clinic_defaults)) : c.status);
        EXPECT_TRUE(app.status()->styleSheet().contains(ok ? "#1a7f37" : "#b00020"));
        EXPECT_EQ(app.instruction()->text(), QString("Open a patient in your cloud PMS, then press %1.").arg(c.armed));
        EXPECT_TRUE(app.hotkey_state()->isHidden());
    }
}

TEST(MainWindow, TheArmedHotkeyPressedInTheSettingsHotkeyFieldIsWrittenThereNotCaptured)
{
    test::Shell s;
    auto deps = s.deps();
    deps.hotkey_unavailable = nullptr;
    deps.hotkey_backend = [] { return std::make_unique<test::PlaybackHotkey>(true); };
    CloudApp app(deps);
    app.open_settings();
    auto* settings = app.findChild<SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    settings->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), settings);
    settings->hotkey_field()->setEditText("");
    settings->hotkey_field()->setFocus();
    app.on_hotkey("Helix - Google Chrome", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    EXPECT_EQ(settings->hotkey_field()->currentText(), "Ctrl+F12");
    EXPECT_EQ(app.popup(), nullptr);
    settings->close();
}

TEST(MainWindow, ReceiverFailureReplacesTheHotkeyStatus)
{
    test::Shell first;
    first.open();
    test::Shell second;
    second.files = first.files;
    auto deps = second.deps();
    deps.receiver_port = first.app->snap_server()->port();  // already taken
    deps.hotkey_unavailable = nullptr;
    deps.hotkey_backend = [] { return std::make_unique<test::PlaybackHotkey>(true); };
    CloudApp app(deps);
    const std::string console = second.console.text();
    EXPECT_TRUE(app.status()->text().startsWith("Browser-extension receiver could not start: ")) << app.status()->text().toStdString();
    EXPECT_TRUE(app.status()->styleSheet().contains("#b00020"));
    EXPECT_NE(console.find("[Cloud] Ready. Ctrl+F12 is armed"), std::string::npos) << console;
    EXPECT_NE(console.find("[Cloud] extension receiver NOT started: "), std::string::npos);
}

}  // namespace
