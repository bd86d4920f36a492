#include "capture.h"

#include "cloud_context/evidence.h"
#include "cloud_context/page_capture.h"
#include "cloud_context/provider.h"

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace kestrova::cloud {

using context::PatientContext;

std::optional<PatientContext> capture_from_extension(const snapshot::SnapshotStore& store, const context::Today& today)
{
    const snapshot::SnapshotPtr snap = snapshot::current_snapshot(store);
    if (!snap) return std::nullopt;
    // The recogniser sees plain text, not the store's snapshot.
    const context::PageSnapshot page{QString::fromStdString(snap->text), QString::fromStdString(snap->title),
                                     snap->age(), snap->focused};
    return context::read_extension_page(page, today);
}

namespace {
PatientContext capture_failed(const std::string& what, app::Console& console)
{
    console.line("[Cloud] capture failed: " + what);
    PatientContext failed;
    failed.source = QStringLiteral("error");
    failed.notes.append(QStringLiteral("capture failed: ") + QString::fromStdString(what));
    return failed;
}
}  // namespace

PatientContext capture_patient(const snapshot::SnapshotStore& store, const context::Today& today,
                               app::Console& console, std::shared_ptr<context::AccessibilityReader> screen,
                               double timeout_s)
{
    // Why the page named no one, when it says: the user reads it on the popup.
    QStringList page_reasons;
    try {
        if (auto rec = capture_from_extension(store, today); rec && !rec->name.isEmpty()) return *rec;
        else if (rec)
            for (const QString& note : rec->notes)
                if (context::explains_no_name(note)) page_reasons.append(note);
    } catch (const std::exception& e) {
        console.line(std::string("[Cloud] extension capture failed: ") + e.what());
    }

    // The worker's result slot: written once by the worker, read only after
    // it has finished. After a time-out nobody reads it.
    auto slot = std::make_shared<std::promise<context::ScreenReads>>();
    std::future<context::ScreenReads> result = slot->get_future();
    // Detached on purpose: a browser that does not answer can block the
    // accessibility calls for as long as it likes. The capture waits at most
    // the time-out and then goes on; the worker ends on its own later and its
    // result is dropped. It owns everything it uses (the slot, the reader),
    // so it may outlive this call and its caller.
    // The worker only reads the screen; the recogniser runs here, after it.
    // A thread that has matched regular expressions must not end under the
    // Windows runtime: its per-thread matching state is freed in the wrong
    // order there and the program falls over.
    std::thread([slot, screen] {
        try {
            if (!screen) throw std::runtime_error("screen reading is not set up");
            context::CloudContextProvider provider(*screen);
            slot->set_value(provider.read_screen());
        } catch (...) {
            slot->set_exception(std::current_exception());
        }
    }).detach();

    const auto limit = std::chrono::duration<double>(timeout_s);
    if (result.wait_for(limit) != std::future_status::ready) {
        console.line("[Cloud] capture timed out");
        PatientContext late;
        late.source = QStringLiteral("timeout");
        late.notes.append(QStringLiteral("the browser did not respond within %1 seconds - type the details below")
                              .arg(static_cast<long long>(std::llround(timeout_s))));
        return late;
    }
    PatientContext rec;
    try {
        const context::ScreenReads reads = result.get();  // the worker's failure, if it failed
        rec = context::CloudContextProvider(*screen).recognise(reads, today);
    } catch (const std::exception& e) {
        return capture_failed(e.what(), console);
    } catch (...) {
        return capture_failed("unknown failure", console);
    }
    if (rec.source.isEmpty()) rec.source = QStringLiteral("none");
    rec.notes = page_reasons + rec.notes;
    if (rec.name.isEmpty()) rec.notes.append(QString::fromLatin1(TIP_NOTE));
    return rec;
}

}  // namespace kestrova::cloud
