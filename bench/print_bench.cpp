// One label printed end to end against the printer simulator (answering
// after 5 ms), with and without the wake-up, and one label rendered.
#include "app/label.h"
#include "app/print_dispatch.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <iostream>

using namespace kestrova;

namespace {

const LabelInput LABEL{"Alexandra Montgomery-Smythe", "03/04/1957", 50, 30, "Harbourside Family Practice",
                       "Fasting bloods - collect before 10am please"};

QProcess* simulator = nullptr;

QString simulator_device()
{
    static QTemporaryDir dir;
    static QString device;
    if (device.isEmpty()) {
        simulator = new QProcess;
        simulator->start(INSPECT_BIN, {"simulate-printer", "--out", dir.path(), "--latency-ms", "5"});
        if (simulator->waitForReadyRead(5000)) device = QString::fromUtf8(simulator->readLine()).trimmed();
    }
    return device;
}

void print_label(benchmark::State& state)
{
    const bool wake = state.range(0) != 0;
    const QString device = simulator_device();
    const QImage image = generate_label_image(LABEL);
    std::streambuf* console = std::cout.rdbuf(nullptr);  // the wake-up's console line
    for (auto _ : state) print_to_niimbot(image, device, wake);
    std::cout.rdbuf(console);
}

void render_label(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(generate_label_image(LABEL));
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
    if (simulator) {
        simulator->kill();
        simulator->waitForFinished(5000);
        delete simulator;
    }
    return 0;
}
