// The audit log's window on a log of 100,000 rows (about 8 MB, with quoted
// names, errors of two lines and guarded fields). Goals: the window opens,
// log read and first rows shown, in 1 s or less; each keystroke of a search
// refilters in well under 100 ms, so that filtering keeps up with typing.
#include "audit_window.h"
#include "notifier.h"

#include "app/audit_log.h"
#include "app/audit_reader.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

using namespace kestrova;

namespace {

constexpr int ROWS = 100000;

class NoBoxes : public cloud::Notifier {
public:
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    void info(QWidget*, const QString&, const QString&) override {}
    bool confirm(QWidget*, const QString&, const QString&, const QString&) override { return false; }
};

const QString& log_file()
{
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString path = dir.filePath("audit_log.csv");
        static const char* const SURNAMES[] = {"BRANNOCK", "O'KEEFE", "Te Pania", "SMITH", "Nguyen", "MacAULEY"};
        static const char* const GIVEN[] = {"Ruth", "Beatrice", "Awhina", "John", "Minh", "Seun", "Zo\xC3\xAB"};
        std::string text = "timestamp,name,dob,source,success,error\r\n";
        const QDateTime start(QDate(2022, 1, 3), QTime(8, 0));
        for (int i = 0; i < ROWS; ++i) {
            const bool ok = i % 17 != 0;
            const std::string name = std::string(SURNAMES[i % 6]) + (i % 3 ? ", " : " ") + GIVEN[i % 7] + " " +
                                     std::to_string(i);
            const std::string fields[] = {start.addSecs(i * 900LL).toString("yyyy-MM-dd'T'HH:mm:ss").toStdString(),
                                          i % 250 == 0 ? "=" + name : name,
                                          QDate(1930 + i % 90, 1 + i % 12, 1 + i % 28).toString("dd/MM/yyyy").toStdString(),
                                          i % 9 ? "cloud" : "cloud-reprint", ok ? "yes" : "no",
                                          ok ? "" : "The printer reports no paper.\r\nLoad a roll and retry."};
            for (int k = 0; k < 6; ++k) text += (k ? "," : "") + app::csv_field(fields[k]);
            text += "\r\n";
        }
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }();
    return file;
}

void read_log(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(app::read_audit_log(log_file()).rows.size());
}
BENCHMARK(read_log)->Unit(benchmark::kMillisecond);

// Opening: the file read, the rows filtered, the window laid out and painted.
void open_window(benchmark::State& state)
{
    NoBoxes boxes;
    for (auto _ : state) {
        cloud::AuditWindow w(log_file(), boxes);
        w.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w.grab().size());
        w.hide();
    }
}
BENCHMARK(open_window)->Unit(benchmark::kMillisecond);

// One keystroke of a search, each in turn: "s", "sm", ... "smith 19".
void filter_keystroke(benchmark::State& state)
{
    NoBoxes boxes;
    cloud::AuditWindow w(log_file(), boxes);
    w.show();
    const QString typed = QStringLiteral("smith 19");
    qsizetype k = 0;
    for (auto _ : state) {
        k = k % typed.size() + 1;
        w.search()->setText(typed.left(k));
        benchmark::DoNotOptimize(w.table()->model()->rowCount());
    }
}
BENCHMARK(filter_keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    log_file();  // written once, before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
