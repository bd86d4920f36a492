// Printing end to end: the program's serial link and printer client against
// the printer simulator on a real pseudo-terminal.
#include "app/label.h"
#include "app/print_dispatch.h"
#include "tavrix/errors.h"
#include "tavrix/serial_transport.h"

#include "recording_console.h"
#include "simulator_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

using namespace kestrova;
using namespace kestrova::app;

namespace {

// A simulator writing its jobs into a folder of its own.
class Simulator {
public:
    explicit Simulator(const QStringList& options) : process_(INSPECT_BIN, dir_.path(), options) {}
    const QString& device() const { return process_.device(); }
    QString job_file(int n, const char* ext) const { return dir_.filePath(QString("job-%1.%2").arg(n).arg(ext)); }
    nlohmann::json summary(int n) const
    {
        std::ifstream in(job_file(n, "json").toStdString());
        return nlohmann::json::parse(in);
    }

private:
    QTemporaryDir dir_;
    kestrova::test::SimulatorProcess process_;
};

QImage label()
{
    return generate_label_image({"Ruth Brannock", "04/09/1941", 50, 30, "Harbourside Family Practice", "Fasting"},
                                QDateTime(QDate(2026, 12, 15), QTime(9, 5)));
}

TEST(PrinterEndToEnd, PrintsTheRasterPixelForPixelInTheProtocolOrder)
{
    for (const QStringList& options : {QStringList{"--latency-ms", "5"}, QStringList{"--split-replies"},
                                       QStringList{"--end-print-refusals", "3"}}) {
        Simulator sim(options);
        ASSERT_FALSE(sim.device().isEmpty());
        const QImage image = label();
        kestrova::test::RecordingConsole console;
        ASSERT_NO_THROW(print_to_printer(image, sim.device(), true, serial_transports(), tavrix::real_pause(), console))
            << options.join(' ').toStdString();
        const auto s = sim.summary(1);
        EXPECT_EQ(s["rows_missing"], 0);
        EXPECT_EQ(s["density"], 3);
        EXPECT_EQ(s["label_type"], 1);
        std::vector<std::string> expected = {"0x40", "0xDC", "0x21", "0x23", "0x01", "0x03", "0x13", "0xE3"};
        const int refusals = options.contains("--end-print-refusals") ? 3 : 0;
        for (int i = 0; i <= refusals; ++i) expected.push_back("0xF3");
        EXPECT_EQ(s["requests"].get<std::vector<std::string>>(), expected) << options.join(' ').toStdString();
        const QImage printed(sim.job_file(1, "png"));
        ASSERT_EQ(printed.size(), image.size());
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differing += (printed.pixelColor(x, y) == Qt::black) != (image.pixelColor(x, y) == Qt::black);
        EXPECT_EQ(differing, 0);
    }
}

TEST(PrinterEndToEnd, FaultsEndInAClearErrorWithinBounds)
{
    const struct {
        QStringList options;
        const char* message_part;
        double max_seconds;
    } cases[] = {
        {{"--silent"}, "did not answer", 6.0},            // six reads of 0.5 s plus pauses: 3.6 s
        {{"--error-on", "21"}, "The printer refused the command.", 2.0},
        {{"--garbage"}, "The printer's reply could not be understood.", 2.0},
        {{"--hang-up-after-rows", "100"}, "Lost the connection", 3.0},
        // A port that sends every byte back (a loop-back plug, a modem) is no printer.
        {{"--echo"}, "did not answer", 6.0},
        // A printer that never accepts the end of the job once hung the print.
        {{"--end-print-refusals", "1000000"}, "The printer did not finish the label - check it and print again.", 14.0},
    };
    for (const auto& c : cases) {
        Simulator sim(c.options);
        ASSERT_FALSE(sim.device().isEmpty());
        QElapsedTimer clock;
        clock.start();
        try {
            print_to_printer(label(), sim.device(), false);
            ADD_FAILURE() << c.options.join(' ').toStdString() << " printed";
        } catch (const tavrix::PrinterError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        EXPECT_LT(clock.elapsed() / 1000.0, c.max_seconds) << c.options.join(' ').toStdString();
    }
}

TEST(PrinterEndToEnd, InspectPrintWithWakeAnswersPureJson)
{
    // The wake-up line once went to standard output ahead of the JSON.
    Simulator sim({});
    ASSERT_FALSE(sim.device().isEmpty());
    QProcess tool;
    tool.start(INSPECT_BIN, {"print", "--port", sim.device(), "--name", "Ruth Brannock", "--wake"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QByteArray out = tool.readAllStandardOutput();
    EXPECT_TRUE(nlohmann::json::accept(out.toStdString())) << out.toStdString();
    EXPECT_TRUE(tool.readAllStandardError().contains("[Print] First print this session - waking printer first"));
}

TEST(PrinterEndToEnd, ThePortIsFreeAgainAfterAFailedAttempt)
{
    Simulator sim({"--error-on", "21"});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            print_to_printer(label(), sim.device(), false);
        } catch (const tavrix::PrinterError& e) {
            // The second attempt must fail the same way, not with "busy".
            EXPECT_STREQ(e.what(), "The printer refused the command.") << attempt;
        }
    }
}

TEST(PrinterEndToEnd, APortInUseCannotBeOpenedTwice)
{
    Simulator sim({});
    tavrix::SerialTransport first(sim.device());
    EXPECT_THROW(tavrix::SerialTransport second(sim.device()), tavrix::PrinterError);
}

}  // namespace
