// The label preview's update as the user types: the label rendered by the
// renderer printing uses, scaled into the preview and set on it. Goal: under
// 5 ms, so that typing never lags.
#include "label_preview.h"

#include "app/label.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace kestrova;

namespace {

const QDateTime STAMP_TIME(QDate(2026, 12, 15), QTime(9, 5));

// Each keystroke of a long name and of the notes, in turn, on the usual 50 x
// 30 mm label; the longest texts take the renderer's slowest paths (two-line
// split, wrapped notes).
void preview_update(benchmark::State& state)
{
    const QString name = QStringLiteral("Alexandra Montgomery-Smythe");
    const QString notes = QStringLiteral("Fasting bloods - collect before 10am please");
    cloud::LabelPreview preview(
        [](const QString& n, const QString& d, const QString& no, const QString&) {
            return app::generate_label_image({n, d, 50, 30, QStringLiteral("Harbourside Family Practice"), no}, STAMP_TIME);
        },
        240, 150);
    qsizetype typed = 0;
    for (auto _ : state) {
        typed = typed % (name.size() + notes.size()) + 1;
        const qsizetype in_name = std::min(typed, name.size());
        preview.show_label(name.left(in_name), QStringLiteral("03/04/1957"), notes.left(typed - in_name));
        benchmark::DoNotOptimize(preview.raster().constBits());
    }
}
BENCHMARK(preview_update)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
