// The print's serial I/O runs off the window thread: with a printer that
// never answers, the window keeps answering and refuses a second print.
#include "cloud_app.h"
#include "press_note.h"

#include "shell_fixture.h"
#include "app/printer_advice.h"
#include "qt_print.h"
#include "simulator_process.h"

#include "app/print_dispatch.h"
#include "tavrix/errors.h"
#include "tavrix/printer_state.h"
#include "tavrix/serial_transport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <optional>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;

namespace {

// A main window printing on the simulator through the real serial link, with
// the serial I/O on its worker thread as in the program.
struct SimulatedPrinting {
    QTemporaryDir jobs;
    test::SimulatorProcess sim;
    test::Shell s;
    std::atomic<int> queries{0};
    std::unique_ptr<CloudApp> app;

    // With `query_waits_for_a_stop`, the first status query's reads return
    // nothing until it is asked to stop (for at most 30 s): that query is
    // still under way whenever a print comes, however slow the machine.
    explicit SimulatedPrinting(const QStringList& options, bool query_waits_for_a_stop = false)
        : sim(INSPECT_BIN, jobs.path(), options)
    {
        s.write_settings(("{\"com_port\": \"" + sim.device() + "\"}").toUtf8().constData());
        auto deps = s.deps();
        deps.print_off_thread = true;
        deps.print = [this](const QImage& image, const QString& port, bool wake) {
            print_to_printer(image, port, wake, serial_transports(), tavrix::real_pause(), s.console);
        };
        deps.printer_state = [this, query_waits_for_a_stop](const QString& port, const StopAsked& stop) {
            if (!query_waits_for_a_stop || queries++ > 0) return tavrix::state_of(read_heartbeat(port, stop));
            const TransportFactory waiting = [&stop](const QString& name) -> std::unique_ptr<tavrix::BaseTransport> {
                struct WaitsForAStop final : tavrix::BaseTransport {
                    std::unique_ptr<tavrix::BaseTransport> link;
                    const StopAsked* stop = nullptr;
                    QByteArray read(int) override
                    {
                        QElapsedTimer waited;
                        waited.start();
                        while (!(*stop)() && waited.elapsed() < 30000) QThread::msleep(5);
                        return {};
                    }
                    void write(const QByteArray& data) override { link->write(data); }
                };
                auto t = std::make_unique<WaitsForAStop>();
                t->link = serial_transports()(name);
                t->stop = &stop;
                return t;
            };
            return tavrix::state_of(read_heartbeat(port, stop, waiting));
        };
        app = std::make_unique<CloudApp>(deps);
    }
    // Runs the window's events until `done`, for at most `limit_ms`.
    template <class Done>
    void run_until(Done done, int limit_ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST(PrintThread, WindowAnswersWhileASilentPrinterIsTried)
{
    SimulatedPrinting p({"--silent"});
    ASSERT_FALSE(p.sim.device().isEmpty());
    CloudApp& app = *p.app;

    // The call returns while the printer is still being tried: nothing has
    // been reported or written yet (the printing once blocked the window for
    // the whole attempt).
    app.test_print();
    EXPECT_TRUE(app.printing());
    EXPECT_FALSE(QFile::exists(p.s.files.audit));
    const QString trying = QString("Printing on %1\u2026").arg(p.sim.device());
    p.run_until([&] { return app.status()->text() == trying; }, 30000);
    EXPECT_EQ(app.status()->text(), trying);

    // A second print while one runs is refused, not queued.
    app.test_print();
    EXPECT_EQ(app.status()->text(), "Still printing the last label - try again when it is done.");
    // So is a hotkey press, and the user hears it beside the pointer: the
    // main window is usually behind the browser.
    EXPECT_FALSE(app.press_note() && app.press_note()->isVisible());
    app.do_capture();
    ASSERT_TRUE(app.press_note());
    EXPECT_TRUE(app.press_note()->isVisible());
    EXPECT_EQ(app.press_note()->text(), "Still printing the last label - try again when it is done.");
    EXPECT_FALSE(app.popup());

    p.run_until([&] { return !app.printing(); }, 30000);
    ASSERT_FALSE(app.printing());
    EXPECT_EQ(app.status()->text(), "Print failed: The printer did not answer.");
    ASSERT_EQ(p.s.notifier.boxes.size(), 1u);
    EXPECT_EQ(p.s.read(p.s.files.audit).count("\r\n"), 2);  // the header and one failure row
}

TEST(PrintThread, APrintOnTheWorkerIsReportedOnTheWindow)
{
    SimulatedPrinting p({"--latency-ms", "5"});
    ASSERT_FALSE(p.sim.device().isEmpty());
    CloudApp& app = *p.app;
    app.print_label("Ruth Brannock", "04/09/1941", "");
    p.run_until([&] { return !app.printing(); }, 30000);
    ASSERT_FALSE(app.printing());
    EXPECT_EQ(app.status()->text(), QString("Printed: Ruth Brannock  DOB 04/09/1941  [%1]").arg(p.sim.device()));
    EXPECT_TRUE(p.s.read(p.s.files.settings).contains(QString("\"last_good_port\": \"%1\"").arg(p.sim.device())));
    EXPECT_EQ(p.s.read(p.s.files.audit), "timestamp,name,dob,source,success,error\r\n"
                                         "2026-12-15T09:00:00,Ruth Brannock,04/09/1941,cloud,yes,\r\n");
    EXPECT_TRUE(QFile::exists(p.jobs.filePath("job-1.png")));
}

// The print flow against a broken printer, each fault on its own simulator,
// through the real serial link on a pseudo-terminal. The program's port is a
// link that the test points at the faulty printer, then at a healthy one.
TEST(PrintThread, PrinterFaultsEndInTheErrorAndOneFailureRowAndTheNextPrintWorks)
{
    enum class Holder { none, other_program };
    const struct Case {
        const char* what;
        QStringList options;    // empty with absent: no printer behind the port at all
        bool absent;
        Holder holder;
        const char* status;     // after "Print failed: "; empty when the print succeeds
        double max_seconds;     // the printing bounds, with room for a loaded machine
    } cases[] = {
        // The first print of a run wakes the printer: two queries and then the
        // first command each wait 6 x 0.6 s for a silent device, 11.1 s in all.
        {"printer silent", {"--silent"}, false, Holder::none, "The printer did not answer.", 15},
        // The wake-up's own queries are best effort: a refusal there still prints.
        {"error reply to the info query", {"--error-on", "40"}, false, Holder::none, "", 10},
        {"error reply to the heartbeat", {"--error-on", "DC"}, false, Holder::none, "", 10},
        {"error reply to the density", {"--error-on", "21"}, false, Holder::none, "The printer refused the command.", 10},
        {"error reply to the label type", {"--error-on", "23"}, false, Holder::none, "The printer refused the command.", 10},
        {"error reply to start print", {"--error-on", "01"}, false, Holder::none, "The printer refused the command.", 10},
        {"error reply to start page", {"--error-on", "03"}, false, Holder::none, "The printer refused the command.", 10},
        {"error reply to the dimensions", {"--error-on", "13"}, false, Holder::none, "The printer refused the command.", 10},
        {"error reply to end page", {"--error-on", "E3"}, false, Holder::none, "The printer refused the command.", 10},
        {"error reply to end print", {"--error-on", "F3"}, false, Holder::none, "The printer refused the command.", 10},
        {"garbage before replies", {"--garbage"}, false, Holder::none, "The printer's reply could not be understood.", 10},
        {"replies split in two", {"--split-replies"}, false, Holder::none, "", 10},
        {"end print refused many times", {"--end-print-refusals", "1000000"}, false, Holder::none,
         "The printer did not finish the label - check it and print again.", 18},
        {"unplugged after 100 rows", {"--hang-up-after-rows", "100"}, false, Holder::none,
         "Lost the connection to the printer", 10},
        {"port absent", {}, true, Holder::none, "Could not open ", 5},
        {"port held by another program", {}, false, Holder::other_program, "Could not open ", 5},
        {"a device that echoes everything back", {"--echo"}, false, Holder::none, "The printer did not answer.", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir links;
        const QString port = links.filePath("printer");
        QTemporaryDir jobs;
        std::optional<test::SimulatorProcess> faulty;
        if (!c.absent) {
            faulty.emplace(INSPECT_BIN, jobs.path(), c.options);
            ASSERT_FALSE(faulty->device().isEmpty());
            ASSERT_TRUE(QFile::link(faulty->device(), port));
        } else {
            ASSERT_TRUE(QFile::link(links.filePath("no-such-device"), port));
        }
        // The other program opens the device by its own name, the program by the link.
        std::optional<tavrix::SerialTransport> other_program;
        if (c.holder == Holder::other_program) other_program.emplace(faulty->device());

        test::Shell s;
        s.write_settings(("{\"com_port\": \"" + port + "\"}").toUtf8().constData());
        auto deps = s.deps();
        deps.print_off_thread = true;
        deps.print = [&](const QImage& image, const QString& p, bool wake) {
            print_to_printer(image, p, wake, serial_transports(), tavrix::real_pause(), s.console);
        };
        CloudApp app(deps);
        const auto print_and_wait = [&] {
            QElapsedTimer took;
            took.start();
            app.print_label("Ruth Brannock", "04/09/1941", "");
            while (app.printing() && took.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return took.elapsed() / 1000.0;
        };

        const double seconds = print_and_wait();
        ASSERT_FALSE(app.printing());
        EXPECT_LT(seconds, c.max_seconds);
        const QString audit = s.read(s.files.audit);
        const QStringList rows = audit.split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 2) << audit.toStdString();
        if (*c.status == '\0') {
            EXPECT_EQ(app.status()->text(), QString("Printed: Ruth Brannock  DOB 04/09/1941  [%1]").arg(port));
            EXPECT_TRUE(rows[1].endsWith(",Ruth Brannock,04/09/1941,cloud,yes,")) << rows[1].toStdString();
            EXPECT_TRUE(s.notifier.boxes.empty());
        } else {
            // The audit row keeps the system's words; the user reads what to do.
            const QString prefix = "2026-12-15T09:00:00,Ruth Brannock,04/09/1941,cloud,no,";
            ASSERT_TRUE(rows[1].startsWith(prefix)) << rows[1].toStdString();
            QString error = rows[1].mid(prefix.size());
            if (error.startsWith('"')) error = error.mid(1, error.size() - 2).replace("\"\"", "\"");
            EXPECT_TRUE(error.startsWith(c.status)) << error.toStdString();
            const QString advice = app::printer_error_advice(error);
            EXPECT_EQ(app.status()->text(), "Print failed: " + (advice.isEmpty() ? error : advice));
            ASSERT_EQ(s.notifier.boxes.size(), 1u);
            EXPECT_EQ(s.notifier.boxes[0].text,
                      "Could not print.\n\n" +
                          (advice.isEmpty() ? error + "\n\nCheck the printer is on, has label roll, and is connected."
                                            : advice + "\n\n(" + error + ")") +
                          "\n\nRetry printing 1 label for Ruth Brannock, 04/09/1941.");
        }
        // The program let go of the port: another program can open it now.
        other_program.reset();
        if (faulty && QFile::exists(faulty->device())) {  // an unplugged device is gone altogether
            EXPECT_NO_THROW(tavrix::SerialTransport again(faulty->device()));
        }

        // A healthy printer on the same port prints the next label.
        faulty.reset();
        QTemporaryDir healthy_jobs;
        test::SimulatorProcess healthy(INSPECT_BIN, healthy_jobs.path(), {});
        ASSERT_FALSE(healthy.device().isEmpty());
        QFile::remove(port);
        ASSERT_TRUE(QFile::link(healthy.device(), port));
        s.notifier.boxes.clear();
        print_and_wait();
        EXPECT_EQ(app.status()->text(), QString("Printed: Ruth Brannock  DOB 04/09/1941  [%1]").arg(port));
        EXPECT_TRUE(s.notifier.boxes.empty());
        EXPECT_TRUE(QFile::exists(healthy_jobs.filePath("job-1.png")));
        EXPECT_TRUE(s.read(s.files.audit).endsWith(",Ruth Brannock,04/09/1941,cloud,yes,\r\n"));
    }
}

// The printer status as the simulator's heartbeat sets it, read through the
// real serial link when the window is shown.
TEST(PrintThread, PrinterStatusFromTheSimulatorsHeartbeat)
{
    const struct {
        QStringList options;
        const char* line;  // %1: the simulator's device
        const char* colour;
    } cases[] = {
        {{}, "Printer: found on %1 - battery 4/4, paper loaded, lid closed", "#1a7f37"},
        {{"--battery", "1", "--no-paper", "--lid-open"}, "Printer: found on %1 - battery 1/4, NO PAPER, LID OPEN", "#b26a00"},
        {{"--silent"}, "Printer: not found on %1 - The printer did not answer.", "#b00020"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SimulatedPrinting p(c.options);
        ASSERT_FALSE(p.sim.device().isEmpty());
        CloudApp& app = *p.app;
        app.show();
        EXPECT_TRUE(app.querying_printer());
        EXPECT_EQ(app.printer_status()->text(), "Printer: checking\u2026");
        p.run_until([&] { return !app.querying_printer(); }, 30000);
        EXPECT_EQ(app.printer_status()->text(), QString(c.line).arg(p.sim.device()));
        EXPECT_TRUE(app.printer_status()->styleSheet().contains(c.colour));
    }
}

// A print started while the status query waits on a slow printer: the query
// stops at its next step and lets go of the port, and the print goes ahead
// on it (it once failed to open the port the query held). No query starts
// while the print runs.
TEST(PrintThread, AStatusQueryGivesWayToAPrint)
{
    // The query is still waiting for its reply when the print asks for the port.
    SimulatedPrinting p({"--latency-ms", "5"}, true);
    ASSERT_FALSE(p.sim.device().isEmpty());
    CloudApp& app = *p.app;
    app.show();
    ASSERT_TRUE(app.querying_printer());
    // The print is asked for once the query has sent its heartbeat (on a
    // machine with many cores the print could otherwise stop the query first).
    p.run_until([&] { return p.sim.told("heartbeat 1"); }, 30000);
    ASSERT_TRUE(p.sim.told("heartbeat 1")) << "the status query never reached the printer";
    ASSERT_TRUE(app.querying_printer());
    app.test_print();
    ASSERT_TRUE(app.printing());
    p.run_until([&] { return !app.querying_printer(); }, 30000);
    EXPECT_EQ(app.printer_status()->text(), "Printer: checking\u2026");  // the stopped query shows nothing
    app.refresh_printer_status();
    EXPECT_FALSE(app.querying_printer());

    p.run_until([&] { return !app.printing(); }, 60000);
    EXPECT_EQ(app.status()->text(), QString("Printed: Test Patient  DOB 01/01/1980  [%1]").arg(p.sim.device()));
    QFile summary(p.jobs.filePath("job-1.json"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    QStringList requests;
    for (const auto& r : QJsonDocument::fromJson(summary.readAll()).object()["requests"].toArray()) requests.append(r.toString());
    // The query's heartbeat, then the print's wake-up and its job: nothing of
    // the query's between the print's commands.
    EXPECT_EQ(requests.mid(0, 4), (QStringList{"0xDC", "0x40", "0xDC", "0x21"})) << requests.join(' ').toStdString();
    EXPECT_EQ(requests.count("0xDC"), 2);

    // Once the print is over, the window asks again.
    p.run_until([&] { return !app.querying_printer() && app.printer_status()->text().startsWith("Printer: found"); }, 30000);
    EXPECT_EQ(app.printer_status()->text(),
              QString("Printer: found on %1 - battery 4/4, paper loaded, lid closed").arg(p.sim.device()));
}

}  // namespace
