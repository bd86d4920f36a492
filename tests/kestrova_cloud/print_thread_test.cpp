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

TEST(PrintThread, WindowAnswersWhileASilentPrinterIsTried)
{
    QTemporaryDir jobs;
    test::SimulatorProcess sim(INSPECT_BIN, jobs.path(), {"--silent"});
    ASSERT_FALSE(sim.device().isEmpty());

    test::Shell s;
    s.write_settings(("{\"com_port\": \"" + sim.device() + "\"}").toUtf8().constData());
    auto deps = s.deps();
    deps.print_off_thread = true;
    deps.print = [&s](const QImage& image, const QString& port, bool wake) {
        print_to_niimbot(image, port, wake, serial_transports(), tavrix::real_pause(), s.console);
    };
    CloudApp app(deps);

    // The call returns while the printer is still being tried: nothing has
    // been reported or written yet (the printing once blocked the window for
    // the whole attempt).
    app.test_print();
    EXPECT_TRUE(app.printing());
    EXPECT_FALSE(QFile::exists(s.files.audit));
    const QString trying = QString("Printing on %1\u2026").arg(sim.device());
    QElapsedTimer waited;
    waited.start();
    while (app.status()->text() != trying && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(app.status()->text(), trying);

    // A second print while one runs is refused, not queued.
    app.test_print();
    EXPECT_EQ(app.status()->text(), "Still printing the last label - try again when it is done.");

    waited.start();
    while (app.printing() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(app.printing());
    EXPECT_EQ(app.status()->text(), "Print failed: The printer did not answer.");
    ASSERT_EQ(s.notifier.boxes.size(), 1u);
    EXPECT_EQ(s.read(s.files.audit).count("\r\n"), 2);  // the header and one failure row
}

TEST(PrintThread, APrintOnTheWorkerIsReportedOnTheWindow)
{
    QTemporaryDir jobs;
    test::SimulatorProcess sim(INSPECT_BIN, jobs.path(), {"--latency-ms", "5"});
    ASSERT_FALSE(sim.device().isEmpty());

    test::Shell s;
    s.write_settings(("{\"com_port\": \"" + sim.device() + "\"}").toUtf8().constData());
    auto deps = s.deps();
    deps.print_off_thread = true;
    deps.print = [&s](const QImage& image, const QString& port, bool wake) {
        print_to_niimbot(image, port, wake, serial_transports(), tavrix::real_pause(), s.console);
    };
    CloudApp app(deps);
    app.print_label("Ruth Brannock", "04/09/1941", "");
    QElapsedTimer waited;
    waited.start();
    while (app.printing() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(app.printing());
    EXPECT_EQ(app.status()->text(), QString("Printed: Ruth Brannock  DOB 04/09/1941  [%1]").arg(sim.device()));
    EXPECT_TRUE(s.read(s.files.settings).contains(QString("\"last_good_port\": \"%1\"").arg(sim.device())));
    EXPECT_EQ(s.read(s.files.audit), "timestamp,name,dob,source,success,error\r\n"
                                     "2026-12-15T09:00:00,Ruth Brannock,04/09/1941,cloud,yes,\r\n");
    EXPECT_TRUE(QFile::exists(jobs.filePath("job-1.png")));
}

}  // namespace
