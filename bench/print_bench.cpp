// One label printed end to end against the printer simulator (answering
// after 5 ms), with and without the wake-up, and one label rendered.
#include "app/label.h"
#include "app/print_dispatch.h"

#include "simulator_process.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

using namespace kestrova;
using namespace kestrova::app;

namespace {

const LabelInput LABEL{"Alexandra Montgomery-Smythe", "03/04/1957", 50, 30, "Harbourside Family Practice",
                       "Fasting bloods - collect before 10am please"};
const QDateTime STAMP_TIME(QDate(2026, 12, 15), QTime(9, 5));

// Started on first use and ended by main().
std::unique_ptr<test::SimulatorProcess> simulator;

QString simulator_device()
{
    static QTemporaryDir dir;
    if (!simulator) simulator = std::make_unique<test::SimulatorProcess>(INSPECT_BIN, dir.path(), QStringList{"--latency-ms", "5"});
    return simulator->device();
}

// The wake-up's console line is not part of the measurement.
struct Silent final : app::Console {
    void line(const std::string&) override {}
};

void print_label(benchmark::State& state)
{
    const bool wake = state.range(0) != 0;
    const QString device = simulator_device();
    const QImage image = generate_label_image(LABEL, STAMP_TIME);
    Silent console;
    for (auto _ : state) print_to_printer(image, device, wake, serial_transports(), tavrix::real_pause(), console);
}

void render_label(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(generate_label_image(LABEL, STAMP_TIME));
}

}  // namespace

BENCHMARK(print_label)->Arg(0)->Arg(1)->ArgName("wake")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(render_label)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    simulator.reset();
    return 0;
}
