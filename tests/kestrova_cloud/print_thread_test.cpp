// The print's serial I/O runs off the window thread: with a printer that
// never answers, the window keeps answering and refuses a second print.
#include "cloud_app.h"

#include "shell_fixture.h"
#include "simulator_process.h"

#include "app/print_dispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QFile>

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
    std::unique_ptr<CloudApp> app;

    explicit SimulatedPrinting(const QStringList& options) : sim(INSPECT_BIN, jobs.path(), options)
    {
        s.write_settings(("{\"com_port\": \"" + sim.device() + "\"}").toUtf8().constData());
        auto deps = s.deps();
        deps.print_off_thread = true;
        deps.print = [this](const QImage& image, const QString& port, bool wake) {
            print_to_niimbot(image, port, wake, serial_transports(), tavrix::real_pause(), s.console);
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
    p.run_until([&] { return app.status()->text() == trying; }, 5000);
    EXPECT_EQ(app.status()->text(), trying);

    // A second print while one runs is refused, not queued.
    app.test_print();
    EXPECT_EQ(app.status()->text(), "Still printing the last label - try again when it is done.");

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

}  // namespace
