#include "capture.h"

#include "cloud_context/provider.h"
#include "cloud_context/title.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace kestrova::cloud {

using context::PatientContext;

namespace {
// What the extension posts in place of a page it does not share.
constexpr const char* WITHHELD_TEXT = "page not shared by the extension";
}  // namespace

SnapshotChoice choose_snapshot(const std::vector<snapshot::SnapshotPtr>& live, const OnScreen& on_screen,
                               std::optional<double> since_last_post)
{
    SnapshotChoice choice;
    const bool in_motion = since_last_post && *since_last_post <= PAGE_IN_MOTION_S;
    const bool any_changing =
        std::any_of(live.begin(), live.end(), [](const snapshot::SnapshotPtr& s) { return s->changing; });
    if (on_screen.title.isEmpty()) {
        // Nothing to check the page against: the store's pick, unless its tab
        // has just moved on and its new page has not come yet.
        if (live.empty()) return choice;
        if (live.front()->changing) {
            choice.worth_waiting = true;
            choice.why_none = CHANGING_NOTE;
            return choice;
        }
        choice.use = live.front();
        return choice;
    }
    qsizetype best_fit = 0;
    for (const snapshot::SnapshotPtr& s : live) {
        if (s->changing) continue;
        // `live` is focused first, then youngest: a later one must fit better.
        const qsizetype fit = context::window_shows_title(QString::fromStdString(s->title), on_screen.title);
        if (fit > best_fit) {
            best_fit = fit;
            choice.use = s;
        }
    }
    if (choice.use) {
        choice.title_on_screen = true;
        return choice;
    }
    // The window shows a page no snapshot has: one on its way (a tab that is
    // changing, any post a moment ago), or a page the extension does not share.
    choice.worth_waiting = any_changing || in_motion;
    choice.why_none = any_changing ? CHANGING_NOTE : NOT_SHARED_NOTE;
    return choice;
}

std::optional<PatientContext> capture_from_extension(const snapshot::SnapshotStore& store, const context::PageReader& reader,
                                                      const OnScreen& on_screen, std::chrono::milliseconds settle,
                                                      QString* why_none)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + settle;
    SnapshotChoice choice;
    for (;;) {
        const std::uint64_t seen = store.posts();
        choice = choose_snapshot(store.live(), on_screen, store.since_last_post());
        if (choice.use || !choice.worth_waiting) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        store.wait_for_post(seen, left);
    }
    if (!choice.use) {
        if (why_none) *why_none = QString::fromLatin1(choice.why_none);
        return std::nullopt;
    }
    const snapshot::SnapshotPtr& snap = choice.use;
    // The recogniser sees plain text, not the store's snapshot. The page's
    // title confirms or disputes only when it is the title on screen now: a
    // snapshot's own title says what the page was, not what is shown.
    context::PageSnapshot page{QString::fromStdString(snap->text),
                               choice.title_on_screen ? QString::fromStdString(snap->title) : QString(), snap->age(),
                               snap->focused};
    PatientContext rec = reader.read_extension_page(page);
    if (rec.name.isEmpty() && why_none) {
        if (page.text == QLatin1String(WITHHELD_TEXT))
            *why_none = QString::fromLatin1(NOT_SHARED_NOTE);
        else if (page.text.contains(QLatin1String(" not readable]")))
            *why_none = QString::fromLatin1(UNREADABLE_PART_NOTE);
    }
    return rec;
}

namespace {
PatientContext capture_failed(const std::string& what, app::Console& console)
{
    console.line("[Cloud] capture failed: " + what);
    PatientContext failed;
    failed.source = QStringLiteral("error");
    failed.note(context::NoteKind::why_no_name, QStringLiteral("capture failed: ") + QString::fromStdString(what));
    return failed;
}
}  // namespace

PatientContext capture_patient(const snapshot::SnapshotStore& store, const context::PageReader& reader,
                               app::Console& console, std::shared_ptr<context::AccessibilityReader> screen,
                               double timeout_s, const OnScreen& on_screen, std::chrono::milliseconds settle)
{
    // Why the page named no one, when it says: the user reads it on the popup.
    context::Notes page_reasons;
    QString extension_why;
    // The extension's reading of the page on screen, when it named no one.
    std::optional<PatientContext> extension_read;
    try {
        if (auto rec = capture_from_extension(store, reader, on_screen, settle, &extension_why);
            rec && !rec->name.isEmpty())
            return *rec;
        else if (rec) {
            for (const context::Note& note : rec->notes)
                if (note.kind == context::NoteKind::why_no_name) page_reasons.push_back(note);
            extension_read = std::move(rec);
        }
    } catch (const std::exception& e) {
        console.line(std::string("[Cloud] extension capture failed: ") + e.what());
    }
    const std::optional<double> quiet_for = store.since_last_post();
    const bool extension_running = quiet_for && *quiet_for <= EXTENSION_ALIVE_S;

    // The worker's result slot: written once by the worker, read only after
    // it has finished. After a time-out nobody reads it.
    auto slot = std::make_shared<std::promise<context::ScreenReads>>();
    std::future<context::ScreenReads> result = slot->get_future();
    // Detached on purpose: a browser that does not answer can block the
    // accessibility calls for as long as it likes. The capture waits at most
    // the time-out and then goes on; the worker ends on its own later and its
    // result is dropped. It owns everything it uses (the slot, the screen
    // reader; the page reader stays here), so it may outlive this call and
    // its caller.
    // The worker only reads the screen; the recogniser runs here, after it.
    // A thread that has matched regular expressions must not end under the
    // Windows runtime: its per-thread matching state is freed in the wrong
    // order there and the program falls over.
    std::thread([slot, screen, on_screen] {
        try {
            if (!screen) throw std::runtime_error("screen reading is not set up");
            context::CloudContextProvider provider(*screen);
            slot->set_value(provider.read_screen(on_screen.title.isEmpty() ? std::nullopt
                                                                           : std::optional<QString>(on_screen.title),
                                                 std::nullopt, on_screen.window));
        } catch (...) {
            slot->set_exception(std::current_exception());
        }
    }).detach();

    const auto limit = std::chrono::duration<double>(timeout_s);
    if (result.wait_for(limit) != std::future_status::ready) {
        console.line("[Cloud] capture timed out");
        PatientContext late;
        late.source = QStringLiteral("timeout");
        late.note(context::NoteKind::why_no_name, QStringLiteral("the browser did not respond within %1 seconds - type the details below")
                              .arg(static_cast<long long>(std::llround(timeout_s))));
        return late;
    }
    PatientContext rec;
    bool screen_page_blank = false;
    try {
        const context::ScreenReads reads = result.get();  // the worker's failure, if it failed
        screen_page_blank = context::page_of_harvest(reads.text, reads.title).trimmed().isEmpty();
        rec = context::CloudContextProvider(*screen, {}, reader).recognise(reads);
    } catch (const std::exception& e) {
        return capture_failed(e.what(), console);
    } catch (...) {
        return capture_failed("unknown failure", console);
    }
    if (rec.source.isEmpty()) rec.source = QStringLiteral("none");
    // The window title alone, while the extension has the page on screen or
    // knows it is on its way: apps change the title last, so while the next
    // record loads it still names the one shown before. The page the
    // extension sent decides, as a page read on screen does. Where it sent
    // none for this window and the screen could read no page (the browser
    // rebuilds its tree as it moves on), nothing but the title is left.
    if (rec.source == QLatin1String("title")) {
        bool refused = false;
        if (extension_read)
            refused = !reader.allows_title_only(*extension_read, context::page_text_of(*extension_read), rec);
        else if (extension_running && !extension_why.isEmpty())  // changing, or not shared
            refused = screen_page_blank;
        if (refused) {
            PatientContext none;
            none.source = QStringLiteral("none");
            if (page_reasons.empty()) none.note(context::NoteKind::why_no_name, QString::fromLatin1(context::NO_PATIENT_YET_NOTE));
            rec = std::move(none);
        }
    }
    // The extension's reasons first, each once: the screen may have read the
    // same page and said the same.
    std::erase_if(rec.notes, [&](const context::Note& n) { return context::has_note(page_reasons, n.text); });
    rec.notes.insert(rec.notes.begin(), page_reasons.begin(), page_reasons.end());
    // The people the extension's page names as the patient, when the screen
    // gave no one to choose from either: offered, never chosen.
    if (rec.name.isEmpty() && rec.candidates.empty() && extension_read) rec.candidates = extension_read->candidates;
    if (rec.name.isEmpty()) {
        // The install tip is for a computer where the extension is silent;
        // where it runs, the user learns why it gave no one.
        if (!extension_running)
            rec.note(context::NoteKind::info, QString::fromLatin1(TIP_NOTE));
        else if (!extension_why.isEmpty() && !context::has_note(rec.notes, extension_why))
            rec.note(context::NoteKind::why_no_name, extension_why);
    }
    return rec;
}

}  // namespace kestrova::cloud
