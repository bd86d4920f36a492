// Hotkey to popup on the common path: the extension holds a fresh snapshot
// of the record on screen, the capture checks it against the window's live
// title, recognises the patient and shows the check-and-print popup. Goal:
// 60 ms or less, the popup on screen and the capture checked. With the
// extension's channel open, the same with the fresh read of a 200 KB page at
// the press; the browser's own reading of it (bench/extension_extract.sh,
// 9-25 ms) comes on top, within the same 60 ms.
#include "cloud_app.h"
#include "popup.h"
#include "shell_fixture.h"

#include "extension_worker.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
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

// A record page near the receiver's largest, 200 KB.
std::string large_record_page()
{
    std::string text = record_page();
    for (int i = 400; text.size() < 195000; ++i)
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


// The press with the extension's channel open: the fresh read asked for over
// the channel, answered, stored, recognised, and the popup shown. No post is
// held, so the popup's patient can only have come from the fresh read.
void hotkey_to_popup_with_fresh_read(benchmark::State& state)
{
    test::Shell shell;
    cloud::CloudApp& app = shell.open();
    // The browser's own reading of the page (bench/extension_extract.sh,
    // 9-25 ms on 200 KB) is not in this figure.
    test::ExtensionWorker worker(app.snap_server()->port());
    worker.set_page(large_record_page(), "CITIZEN, Jane - Helix PM");
    while (app.extension_state()->isHidden()) QCoreApplication::processEvents();
    for (auto _ : state) {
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
BENCHMARK(hotkey_to_popup_with_fresh_read)->Unit(benchmark::kMillisecond)->Iterations(20);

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
