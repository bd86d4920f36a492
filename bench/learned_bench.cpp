// What learning adds to a capture: a record page read as the extension sends
// it with nothing consulted, with a warm profile (a trusted banner among a
// full system's worth of shapes), and the learning after a print. Pages: a
// record with a hover card from our journeys, and the same grown to 200 KB.
// Goal: matching and learning each add at most 5 ms to a capture.
#include "cloud_context/learned.h"
#include "cloud_context/page_reader.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QFile>
#include <QString>

using namespace kestrova::cloud_context;

namespace {

const FixedToday TODAY(QDate(2026, 6, 15));
const QString URL = QStringLiteral("https://ridgeway.kowhai.example/r/70934/medicines");
const QString TITLE = QStringLiteral("Medicines – Kōwhai Clinical - Google Chrome");

QString fixture(const char* name)
{
    QFile f(QStringLiteral(JOURNEYS_DIR "/kowhai/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QString page_of(int which)
{
    QString page = fixture("k17.txt");
    if (which == 1)
        while (page.size() < 200000) page += QStringLiteral("15 Jun 2026 · Dr Helen Marsh · Review of blood pressure, medicines unchanged\n");
    return page;
}

// A warm profile: the system's shapes learned from our journey, filled up
// with others to the most a system keeps.
const LearnedShapes& warm()
{
    static const LearnedShapes shapes = [] {
        LearnedShapes s;
        const PageReader reader(TODAY);
        const char* pages[] = {"k11.txt", "k13.txt", "k16.txt", "k18.txt"};
        const char* names[] = {"Luka Kovač", "Aroha Wiremu", "Tunde Oyelaran", "Fiona McAllister"};
        const char* dobs[] = {"09/09/1985", "30/03/2011", "11/12/1968", "05/05/1947"};
        for (int i = 0; i < 4; ++i)
            learn_from_print(s, PrintedLabel{fixture(pages[i]), TITLE, URL, QString::fromUtf8(names[i]), dobs[i]}, reader);
        LearnedSystem& sys = s.systems.begin()->second;
        while (static_cast<int>(sys.shapes.size()) < SHAPES_PER_SYSTEM) {
            LearnedShape extra = sys.shapes.front();
            extra.anchor += QString::number(sys.shapes.size());
            extra.id = QStringLiteral("x%1").arg(sys.shapes.size());
            sys.shapes.push_back(extra);
        }
        return s;
    }();
    return shapes;
}

void read(benchmark::State& state, const LearnedShapes* learned)
{
    const PageSnapshot page{page_of(static_cast<int>(state.range(0))), TITLE, 1.0, true, {}, URL};
    PageReader reader(TODAY);
    reader.consult(learned);
    for (auto _ : state) benchmark::DoNotOptimize(reader.read_extension_page(page));
}

void BM_CaptureNothingConsulted(benchmark::State& state) { read(state, nullptr); }
void BM_CaptureWarmProfile(benchmark::State& state) { read(state, &warm()); }

void BM_LearnAfterPrint(benchmark::State& state)
{
    const PrintedLabel label{page_of(static_cast<int>(state.range(0))), TITLE, URL, QStringLiteral("Tunde Oyelaran"),
                             QStringLiteral("11/12/1968")};
    const PageReader reader(TODAY);
    for (auto _ : state) {
        LearnedShapes shapes = warm();
        benchmark::DoNotOptimize(learn_from_print(shapes, label, reader));
    }
}

}  // namespace

BENCHMARK(BM_CaptureNothingConsulted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureWarmProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LearnAfterPrint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
