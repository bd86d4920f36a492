// The print service without a window: what a press of Print does, copy by
// copy, and what it reports.
#include "app/print_service.h"

#include "csv_reader.h"
#include "recording_console.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova;
using namespace kestrova::app;

namespace {

class PinnedClock final : public Clock {
public:
    QDateTime local_now() const override { return QDateTime(QDate(2026, 12, 15), QTime(9, 0)).addSecs(elapsed_s_); }
    void advance(double seconds) { elapsed_s_ += static_cast<qint64>(seconds); }

private:
    qint64 elapsed_s_ = 0;
};

// A service on a temporary program folder with a scripted printer: ports in
// `failing` throw their message, after `prints_left` more prints where given.
struct Rig {
    QTemporaryDir dir;
    PinnedClock clock;
    test::RecordingConsole console;
    Settings settings = default_settings();
    ProgramFiles files = ProgramFiles::in_directory(dir.path());
    std::map<QString, std::string> failing;
    std::map<QString, int> prints_left;
    std::vector<QString> tried;
    std::map<QString, tavrix::PrinterState> answering;
    std::vector<std::string> heard;  // the service's reports, in order
    Retry retry;                     // what the last failed run left
    std::unique_ptr<PrintService> service;

    std::chrono::milliseconds print_takes{0};

    explicit Rig(const char* port = "COM7", bool off_thread = false)
    {
        settings[keys::COM_PORT] = port;
        service = std::make_unique<PrintService>(
            settings, files, clock, [] { return std::vector<PortInfo>{}; }, console,
            [this](const QImage&, const QString& port, bool) {
                std::this_thread::sleep_for(print_takes);
                tried.push_back(port);
                if (auto left = prints_left.find(port); left != prints_left.end() && left->second-- > 0) return;
                if (auto it = failing.find(port); it != failing.end()) throw std::runtime_error(it->second);
            },
            [this](const QString& port, const StopAsked&) {
                if (auto it = answering.find(port); it != answering.end()) return it->second;
                throw std::runtime_error("The printer did not answer.");
            },
            off_thread);
        QObject::connect(service.get(), &PrintService::copy_printed, [this](const QString& name, const QString&, int copy, int copies, const QString& port) {
            heard.push_back("printed " + std::to_string(copy + 1) + "/" + std::to_string(copies) + " " + name.toStdString() + " on " + port.toStdString() +
                            " (audit rows so far: " + std::to_string(audit().size()) + ")");
        });
        QObject::connect(service.get(), &PrintService::run_failed,
                         [this](const QString& name, const QString&, int copies, int printed, const QString& error, const Retry& left) {
                             heard.push_back("failed " + name.toStdString() + " " + std::to_string(printed) + "/" + std::to_string(copies) +
                                             ": " + error.toStdString());
                             retry = left;
                         });
        QObject::connect(service.get(), &PrintService::printed_but,
                         [this](const QString& complaint) { heard.push_back("printed but " + complaint.toStdString()); });
    }
    // The audit log's rows without its heading: (name, success, error, source).
    std::vector<std::vector<std::string>> audit() const
    {
        QFile f(files.audit);
        if (!f.open(QIODevice::ReadOnly)) return {};
        auto rows = test::read_csv(f.readAll().toStdString());
        if (!rows.empty()) rows.erase(rows.begin());
        std::vector<std::vector<std::string>> out;
        for (const auto& r : rows) out.push_back({r.at(1), r.at(4), r.at(5), r.at(3)});
        return out;
    }
};

using Rows = std::vector<std::vector<std::string>>;

TEST(PrintService, CopiesAuditRowsAndReportsInTheFlowsOrder)
{
    const struct {
        const char* what;
        int copies;
        int prints_left;  // -1: the port never fails
        std::vector<std::string> heard;
        Rows audit;
        int tried;
    } cases[] = {
        {"one label", 1, -1, {"printed 1/1 Ruth Brannock on COM7 (audit rows so far: 0)"}, {{"Ruth Brannock", "yes", "", "cloud"}}, 1},
        {"three copies",
         3,
         -1,
         {"printed 1/3 Ruth Brannock on COM7 (audit rows so far: 0)", "printed 2/3 Ruth Brannock on COM7 (audit rows so far: 1)",
          "printed 3/3 Ruth Brannock on COM7 (audit rows so far: 2)"},
         Rows(3, {"Ruth Brannock", "yes", "", "cloud"}),
         3},
        {"the port fails on the second copy",
         3,
         1,
         {"printed 1/3 Ruth Brannock on COM7 (audit rows so far: 0)", "failed Ruth Brannock 1/3: Could not open COM7"},
         {{"Ruth Brannock", "yes", "", "cloud"}, {"Ruth Brannock", "no", "Could not open COM7", "cloud"}},
         2},
        {"nothing prints", 2, 0, {"failed Ruth Brannock 0/2: Could not open COM7"}, {{"Ruth Brannock", "no", "Could not open COM7", "cloud"}}, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        if (c.prints_left >= 0) {
            rig.failing["COM7"] = "Could not open COM7";
            rig.prints_left["COM7"] = c.prints_left;
        }
        EXPECT_EQ(rig.service->print({"Ruth Brannock", "04/09/1941", {}, {}, c.copies}), std::nullopt) << c.what;
        EXPECT_FALSE(rig.service->printing()) << c.what;
        EXPECT_EQ(rig.heard, c.heard) << c.what;
        EXPECT_EQ(rig.audit(), c.audit) << c.what;
        EXPECT_EQ(static_cast<int>(rig.tried.size()), c.tried) << c.what;
    }
}

TEST(PrintService, ARetryPrintsTheCopiesLeftAsTheFailedRunMadeThem)
{
    // A label rendered for its request: rendered again, only the copies not
    // printed, even after another label has printed meanwhile.
    Rig rig;
    rig.failing["COM7"] = "Could not open COM7";
    rig.prints_left["COM7"] = 1;
    ASSERT_EQ(rig.service->print({"Ruth Brannock", "04/09/1941", "Fasting", {}, 3}), std::nullopt);
    const Retry left = rig.retry;
    EXPECT_EQ(left.copies_left, 2);
    rig.failing.clear();
    ASSERT_EQ(rig.service->print({"Jane Citizen", "04/07/1961", {}, {}, 1}), std::nullopt);
    rig.heard.clear();
    EXPECT_EQ(rig.service->retry(left), std::nullopt);
    EXPECT_EQ(rig.heard, (std::vector<std::string>{"printed 1/2 Ruth Brannock on COM7 (audit rows so far: 3)",
                                                   "printed 2/2 Ruth Brannock on COM7 (audit rows so far: 4)"}));
    EXPECT_EQ(rig.audit().back(), (std::vector<std::string>{"Ruth Brannock", "yes", "", "manual-retry"}));

    // A reprint that failed: its own raster once more, not the label printed since.
    rig.failing["COM7"] = "Could not open COM7";
    rig.service->reprint();
    ASSERT_EQ(rig.audit().back(), (std::vector<std::string>{"Ruth Brannock", "no", "Could not open COM7", "cloud-reprint"}));
    const Retry reprint_left = rig.retry;
    rig.failing.clear();
    ASSERT_EQ(rig.service->print({"Jane Citizen", "04/07/1961", {}, {}, 1}), std::nullopt);
    const std::size_t rasters_before = rig.tried.size();
    EXPECT_EQ(rig.service->retry(reprint_left), std::nullopt);
    EXPECT_EQ(rig.tried.size(), rasters_before + 1);
    EXPECT_EQ(rig.audit().back(), (std::vector<std::string>{"Ruth Brannock", "yes", "", "manual-retry"}));
}

TEST(PrintService, ALabelThatCannotBeBuiltSendsNothing)
{
    Rig rig;
    rig.settings["tape_height"] = 0;  // settings.json edited by hand
    const auto error = rig.service->print({"Ruth Brannock", "04/09/1941", {}, {}, 1});
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_TRUE(rig.tried.empty());
    EXPECT_TRUE(rig.audit().empty());
    EXPECT_FALSE(rig.service->last_label().has_value());
}

// A printer that says, right after taking a label, that it has no paper or
// its lid open printed nothing: the copy is not reported as printed, and its
// audit row keeps "yes" (it was sent) with the printer's report beside it, so
// that the audit window can find it.
TEST(PrintService, ThePrintersAnswerAfterAPrintIsHeardAgainstIt)
{
    const std::string printed = "printed 1/1 Ruth Brannock on COM7 (audit rows so far: 0)";
    const struct {
        const char* what;
        std::optional<tavrix::PrinterState> state;  // none: the printer does not answer after the print
        std::vector<std::string> heard;
        std::string error;
    } cases[] = {
        {"all well", tavrix::PrinterState{4, true, false}, {printed}, ""},
        {"no paper", tavrix::PrinterState{4, false, false}, {"printed but no paper"},
         "Sent, but the printer reports no paper: check the label"},
        {"lid open", tavrix::PrinterState{4, true, true}, {"printed but the lid open"},
         "Sent, but the printer reports the lid open: check the label"},
        {"nothing known", tavrix::PrinterState{}, {printed}, ""},
        {"no answer", std::nullopt, {printed}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (c.state) rig.answering["COM7"] = *c.state;
        ASSERT_EQ(rig.service->print({"Ruth Brannock", "04/09/1941", {}, {}, 1}), std::nullopt);
        EXPECT_EQ(rig.heard, c.heard);
        EXPECT_EQ(rig.audit(), (Rows{{"Ruth Brannock", "yes", c.error, "cloud"}}));
        // The answer stays for the next print's question; a later answer is not held against the print.
        EXPECT_EQ(rig.service->complaint().isEmpty(), c.error.empty());
        rig.heard.clear();
        rig.service->refresh_status();
        EXPECT_TRUE(rig.heard.empty());
    }
}

// The question before a print is asked from an answer young enough to
// trust: an older one is asked for again first (the paper may have been
// loaded, or the lid opened, since).
TEST(PrintService, TheStatusForTheQuestionIsAskedForAgainWhenOld)
{
    Rig rig;
    rig.answering["COM7"] = tavrix::PrinterState{4, false, false};
    rig.service->refresh_status();
    ASSERT_EQ(rig.service->complaint(), "no paper");
    int ran = 0;
    rig.service->with_fresh_status([&] { ++ran; });
    EXPECT_EQ(ran, 1);  // young enough: not asked again

    rig.answering["COM7"] = tavrix::PrinterState{4, true, true};
    rig.clock.advance(STATUS_TRUST_S + 1);
    QString complaint_then;
    rig.service->with_fresh_status([&] { complaint_then = rig.service->complaint(); });
    EXPECT_EQ(complaint_then, "the lid open");
}

// A print that takes a while is said to be running where the user looks:
// the printer here holds the label until the service has said so.
TEST(PrintService, APrintStillRunningAfterASecondIsHeardAsSlow)
{
    Rig rig("COM7", true);
    std::atomic<bool> said{false};
    rig.service = std::make_unique<PrintService>(
        rig.settings, rig.files, rig.clock, [] { return std::vector<PortInfo>{}; }, rig.console,
        [&](const QImage&, const QString&, bool) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!said && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        StateReader{}, true);
    QObject::connect(rig.service.get(), &PrintService::slow_print, [&] { said = true; });
    ASSERT_EQ(rig.service->print({"Ruth Brannock", "04/09/1941", {}, {}, 1}), std::nullopt);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (rig.service->printing() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(said);
    EXPECT_FALSE(rig.service->printing());
    EXPECT_EQ(rig.audit(), (Rows{{"Ruth Brannock", "yes", "", "cloud"}}));
}

// The program closing while a label prints: the print ends within its
// bounds, and every copy that printed still gets its audit row.
TEST(PrintService, CopiesPrintedWhileTheProgramClosesAreAudited)
{
    Rig rig("COM7", true);
    rig.print_takes = std::chrono::milliseconds(100);
    ASSERT_EQ(rig.service->print({"Ruth Brannock", "04/09/1941", {}, {}, 2}), std::nullopt);
    EXPECT_TRUE(rig.service->printing());
    rig.service.reset();
    EXPECT_EQ(rig.tried.size(), 2u);
    EXPECT_EQ(rig.audit(), Rows(2, {"Ruth Brannock", "yes", "", "cloud"}));
    // Nobody is told: the window that would hear it is going too.
    EXPECT_TRUE(rig.heard.empty());
}

}  // namespace
