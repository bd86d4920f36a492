// Hotkey to popup on the common path: the extension holds a fresh snapshot
// of the record on screen, the capture checks it against the window's live
// title, recognises the patient and shows the check-and-print popup. Goal:
// 60 ms or less, the popup on screen and the capture checked.
#include "cloud_app.h"
#include "popup.h"
#include "shell_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

using namespace kestrova;

namespace {

// A record page of a realistic size: the banner, then the chart's notes.
std::string record_page()
{
    std::string text = "Helix PM\nPatients  Appointments  Inbox\nPatient: CITIZEN, Jane   DOB: 04/07/1961   "
                       "NHI: ZSF3390\nAllergies: penicillin\n";
    for (int i = 0; i < 400; ++i)
        text += "12/03/2025 Consultation: BP 128/82, review in 3 months, bloods ordered " + std::to_string(i) + "\n";
    return text;
}

void hotkey_to_popup(benchmark::State& state)
{
    test::Shell shell;
    cloud::CloudApp& app = shell.open();
    const std::string page = record_page();
    for (auto _ : state) {
        state.PauseTiming();
        shell.store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/patient/1", "CITIZEN, Jane - Helix PM",
                                                             page, true, snapshot_server::TabRef{"b", 1, 7}, false,
                                                             shell.store.clock()));
        state.ResumeTiming();
        app.on_hotkey("CITIZEN, Jane - Helix PM - Google Chrome", 0x4a01);
        while (!app.popup() || !app.popup()->isVisible()) QCoreApplication::processEvents();
        state.PauseTiming();
        if (app.popup()->name_field()->text() != QLatin1String("Jane Citizen")) state.SkipWithError("wrong capture");
        app.popup()->reject();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(hotkey_to_popup)->Unit(benchmark::kMillisecond)->Iterations(20);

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
