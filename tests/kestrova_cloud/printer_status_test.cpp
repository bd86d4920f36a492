// The main window's printer status: which port answers, and the heartbeat's
// battery, paper and lid.
#include "cloud_app.h"
#include "press_note.h"
#include "printer_status.h"

#include "shell_fixture.h"
#include "qt_print.h"

#include "app/print_dispatch.h"
#include "tavrix/printer_state.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <deque>

using namespace kestrova;
using namespace kestrova::cloud;
using app::PrinterQuery;
using tavrix::Heartbeat;

namespace {

constexpr const char* GREEN = "#1a7f37";
constexpr const char* AMBER_ = "#b26a00";
constexpr const char* RED = "#b00020";

TEST(PrinterStatus, TheLineSaysWhatTheHeartbeatSays)
{
    const auto found = [](Heartbeat h) {
        PrinterQuery q;
        q.ports = {"COM4", "COM7"};
        q.found_on = "COM7";
        q.state = tavrix::state_of(h);
        return q;
    };
    PrinterQuery silent;
    silent.ports = {"COM7", "COM4"};
    silent.error = "The printer did not answer.";
    const struct {
        const char* what;
        PrinterQuery query;
        StatusLine expected;
    } cases[] = {
        {"all well", found({0, 4, 0, 1}), {"Printer: found on COM7 - battery 4/4, paper loaded, lid closed", GREEN}},
        {"battery low", found({0, 1, 0, 1}), {"Printer: found on COM7 - battery 1/4, paper loaded, lid closed", AMBER_}},
        {"no paper", found({0, 3, 1, 1}), {"Printer: found on COM7 - battery 3/4, NO PAPER, lid closed", AMBER_}},
        {"lid open", found({1, 3, 0, 1}), {"Printer: found on COM7 - battery 3/4, paper loaded, LID OPEN", AMBER_}},
        // A 20-byte reply carries the paper state alone; unknown fields are not guessed.
        {"paper only", found({std::nullopt, std::nullopt, 0, 1}), {"Printer: found on COM7 - paper loaded", GREEN}},
        {"nothing known", found({}), {"Printer: found on COM7", GREEN}},
        {"a level past four bars", found({0, 87, 0, 0}), {"Printer: found on COM7 - battery level 87, paper loaded, lid closed", GREEN}},
        {"no port answered", silent, {"Printer: not found on COM7, COM4 - The printer did not answer.", RED}},
        {"no port to ask", PrinterQuery{},
         {"Printer: not found - no serial port looks like the label printer. Plug it in, or choose its port in Settings.",
          RED}},
    };
    for (const auto& c : cases) EXPECT_EQ(printer_status_line(c.query), c.expected) << c.what;
}

TEST(PrinterStatus, PortsAreAskedInTurnUntilOneAnswers)
{
    std::vector<QString> asked;
    const auto read = [&](const QString& port) -> tavrix::PrinterState {
        asked.push_back(port);
        if (port == "COM7") return tavrix::state_of({0, 2, 0, 1});
        if (port == "STOP") throw app::QueryStopped();
        throw std::runtime_error("Could not open " + port.toStdString());
    };
    PrinterQuery q = app::query_printer({"COM4", "COM7", "COM9"}, read);
    EXPECT_EQ(asked, (std::vector<QString>{"COM4", "COM7"}));
    EXPECT_EQ(q.found_on, "COM7");
    EXPECT_EQ(q.state, (tavrix::PrinterState{2, true, false}));
    EXPECT_TRUE(q.error.isEmpty());

    q = app::query_printer({"COM4", "COM9"}, read);
    EXPECT_FALSE(q.found_on);
    EXPECT_EQ(q.error, "Could not open COM9");
    // A query stopped for a print is no port's failure.
    EXPECT_THROW(app::query_printer({"COM4", "STOP", "COM7"}, read), app::QueryStopped);
}

// Runs the window's events until `done`, for at most `limit_ms`.
template <class Done>
void run_until(Done done, int limit_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(PrinterStatus, TheWindowAsksWhenShownAndEveryThirtySecondsWhileShown)
{
    test::Shell s;
    s.ports = {{"COM7", "NIIMBOT B1", "", "", 0x1A86}, {"COM4", "USB Serial Device", "", "", std::nullopt}};
    s.answering["COM7"] = {0, 3, 0, 1};
    CloudApp& app = s.open();
    EXPECT_TRUE(s.asked.empty());  // nothing asked before the window is there to show it
    EXPECT_EQ(app.printer_status()->accessibleName(), "Printer status");
    app.show();
    EXPECT_EQ(s.asked, std::vector<QString>{"COM7"});
    EXPECT_EQ(app.printer_status()->text(), "Printer: found on COM7 - battery 3/4, paper loaded, lid closed");
    // A screen reader hears the status, not only its name.
    EXPECT_EQ(app.printer_status()->accessibleDescription(), app.printer_status()->text());
    EXPECT_TRUE(app.printer_status()->styleSheet().contains(GREEN));

    QTimer* every = nullptr;
    for (QTimer* t : app.findChildren<QTimer*>())
        if (t->interval() == 30000) every = t;
    ASSERT_NE(every, nullptr);
    EXPECT_TRUE(every->isActive());
    every->setInterval(1);  // the thirty seconds, without waiting for them
    run_until([&] { return s.asked.size() >= 2; }, 30000);
    // At least one tick has asked again (a slow machine may fit in several).
    EXPECT_GE(s.asked.size(), 2u);

    // Hidden (in the notification area), the window asks nothing.
    app.hide();
    const std::size_t before = s.asked.size();
    QElapsedTimer spin;
    spin.start();
    while (spin.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(s.asked.size(), before);
}

// A printer that says it has no paper or its lid open takes a label and
// prints nothing: the user is asked first, and a label sent all the same is
// not reported as printed while the printer still says so.
TEST(PrinterStatus, APrinterThatSaysItCannotPrintIsAskedAboutAndNotReportedAsPrinted)
{
    const struct {
        const char* what;
        Heartbeat heartbeat;
        std::deque<bool> answers;  // to "Print anyway?"
        std::vector<QString> boxes;
        std::size_t printed;
        QString status;
        const char* colour;
    } cases[] = {
        {"paper and lid fine: no question", {0, 3, 0, 1}, {}, {}, 1, "Printed: Ruth Brannock  DOB 04/09/1941  [COM7]", GREEN},
        // Said where the user looks: nothing is left saying "Captured: ...".
        {"no paper, Cancel", {0, 3, 1, 1}, {false}, {"The printer reports no paper. Print anyway?"}, 0,
         "Not printed: the printer reports no paper.", RED},
        {"no paper, Print anyway",
         {0, 3, 1, 1},
         {true},
         {"The printer reports no paper. Print anyway?", "Sent, but the printer reports no paper: check the label"},
         1,
         "Sent, but the printer reports no paper: check the label",
         AMBER_},
        {"the lid open, Print anyway",
         {1, 3, 0, 1},
         {true},
         {"The printer reports the lid open. Print anyway?", "Sent, but the printer reports the lid open: check the label"},
         1,
         "Sent, but the printer reports the lid open: check the label",
         AMBER_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::Shell s;
        s.write_settings(R"({"com_port": "COM7"})");
        s.answering["COM7"] = c.heartbeat;
        CloudApp& app = s.open();
        app.show();
        const QString before = app.status()->text();
        s.notifier.confirm_answers = c.answers;
        app.print_label("Ruth Brannock", "04/09/1941", "");
        EXPECT_EQ(s.printed.size(), c.printed);
        std::vector<QString> boxes;
        for (const auto& b : s.notifier.boxes) boxes.push_back(b.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(app.status()->text(), c.colour ? c.status : before);
        if (c.colour) {
            EXPECT_TRUE(app.status()->styleSheet().contains(c.colour)) << app.status()->styleSheet().toStdString();
        }
    }
}

// The user is in the browser: each end of a print from the popup is said
// beside the pointer and on the status line, and the keyboard goes back to
// the browser whichever box ended it. The question is asked from what the
// printer says now: it once asked about "no paper" when the lid was open.
TEST(PrinterStatus, EachEndOfAPrintIsSaidWhereTheUserLooksFromAFreshStatus)
{
    test::Shell s;
    s.write_settings(R"({"com_port": "COM7"})");
    s.answering["COM7"] = {0, 3, 1, 1};  // no paper
    CloudApp& app = s.open();
    app.show();
    ASSERT_EQ(s.asked.size(), 1u);
    const std::uintptr_t browser = 0x4a01;

    // The lid is opened after the paper ran out; the old answer is not used.
    s.answering["COM7"] = {1, 3, 0, 1};
    s.clock.advance(app::STATUS_TRUST_S + 1);
    s.notifier.confirm_answers = {false};
    app.print_label("Ruth Brannock", "04/09/1941", "", 1, {}, browser);
    ASSERT_EQ(s.notifier.boxes.size(), 1u);
    EXPECT_EQ(s.notifier.boxes[0].text, "The printer reports the lid open. Print anyway?");
    EXPECT_TRUE(s.printed.empty());
    EXPECT_EQ(app.status()->text(), "Not printed: the printer reports the lid open.");
    ASSERT_TRUE(app.press_note());
    EXPECT_EQ(app.press_note()->text(), "Not printed");
    EXPECT_EQ(s.activated, std::vector<std::uintptr_t>{browser});

    // The lid closed again: no question, and the print is said in capitals, as on the label.
    s.answering["COM7"] = {0, 3, 0, 1};
    s.clock.advance(app::STATUS_TRUST_S + 1);
    s.notifier.boxes.clear();
    app.print_label("Ruth Brannock", "04/09/1941", "", 1, {}, browser);
    EXPECT_TRUE(s.notifier.boxes.empty());
    EXPECT_EQ(s.printed.size(), 1u);
    EXPECT_EQ(app.press_note()->text(), "Printed: RUTH BRANNOCK");
    EXPECT_TRUE(app.status()->text().startsWith("Printed: Ruth Brannock")) << app.status()->text().toStdString();

    // A print that fails: its box, then the keyboard back in the browser.
    s.failing["COM7"] = "The printer did not answer.";
    s.activated.clear();
    app.print_label("Ruth Brannock", "04/09/1941", "", 1, {}, browser);
    ASSERT_EQ(s.notifier.boxes.size(), 1u);
    EXPECT_EQ(s.notifier.boxes[0].kind, "error");
    EXPECT_EQ(app.press_note()->text(), "Not printed");
    EXPECT_EQ(s.activated, std::vector<std::uintptr_t>{browser});

    // Sent, but the printer then says it has no paper: not "Printed".
    s.failing.clear();
    s.answering["COM7"] = {0, 3, 1, 1};
    s.notifier.boxes.clear();
    s.activated.clear();
    app.print_label("Ruth Brannock", "04/09/1941", "", 1, {}, browser);
    EXPECT_EQ(app.press_note()->text(), "Sent, but the printer reports no paper: check the label");
    EXPECT_EQ(s.activated, std::vector<std::uintptr_t>{browser});
    EXPECT_TRUE(s.read(s.files.audit).endsWith(",yes,\"Sent, but the printer reports no paper: check the label\"\r\n"))
        << s.read(s.files.audit).toStdString();
}

TEST(PrinterStatus, OnlyTheChosenPortOrPortsThatLookLikeThePrinterAreAsked)
{
    const struct {
        const char* what;
        const char* settings;
        std::vector<app::PortInfo> ports;
        std::vector<QString> asked;
        const char* line;
    } cases[] = {
        {"the chosen port", R"({"com_port": "COM9"})", {}, {"COM9"},
         "Printer: not found on COM9 - The printer did not answer."},
        // Other devices (a modem, a reader) are not sent heartbeats every 30 seconds.
        {"Auto with no likely port", "{}", {{"COM1", "Communications Port", "", "", std::nullopt}}, {},
         "Printer: not found - no serial port looks like the label printer. Plug it in, or choose its port in Settings."},
        {"the port that printed last goes first", R"({"last_good_port": "COM4"})",
         {{"COM7", "NIIMBOT B1", "", "", 0x1A86}, {"COM4", "USB Serial Device", "", "", std::nullopt}}, {"COM4", "COM7"},
         "Printer: found on COM7 - battery 2/4, paper loaded, lid closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::Shell s;
        s.write_settings(c.settings);
        s.ports = c.ports;
        s.answering["COM7"] = {0, 2, 0, 1};
        CloudApp& app = s.open();
        app.show();
        EXPECT_EQ(s.asked, c.asked);
        EXPECT_EQ(app.printer_status()->text(), c.line);
    }
}

}  // namespace
