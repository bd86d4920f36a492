#include "capture.h"
#include "run_with_deadline.h"

#include "cloud_context/provider.h"
#include "cloud_context/title.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrova::app {

using cloud_context::PatientContext;

namespace {
// What the extension posts in place of a page it does not share.
constexpr const char* WITHHELD_TEXT = "page not shared by the extension";
}  // namespace

SnapshotChoice choose_snapshot(const std::vector<snapshot_server::SnapshotPtr>& live, const OnScreen& on_screen,
                               std::optional<double> since_last_post)
{
    SnapshotChoice choice;
    const bool in_motion = since_last_post && *since_last_post <= PAGE_IN_MOTION_S;
    const bool any_changing =
        std::any_of(live.begin(), live.end(), [](const snapshot_server::SnapshotPtr& s) { return s->changing; });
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
    for (const snapshot_server::SnapshotPtr& s : live) {
        if (s->changing) continue;
        // `live` is focused first, then youngest: a later one must fit better.
        const qsizetype fit = cloud_context::window_shows_title(QString::fromStdString(s->title), on_screen.title);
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

namespace {

// What the extension said shows each piece of the text, in the recogniser's words.
cloud_context::PageStructure page_structure(const std::vector<snapshot_server::TextPiece>& pieces)
{
    using cloud_context::PieceKind;
    static const std::pair<const char*, PieceKind> KINDS[] = {
        {"heading", PieceKind::heading},   {"banner", PieceKind::banner},     {"navigation", PieceKind::navigation},
        {"aside", PieceKind::aside},       {"main", PieceKind::main},         {"button", PieceKind::button},
        {"link", PieceKind::link},         {"tab", PieceKind::tab},           {"listitem", PieceKind::list_item},
        {"row", PieceKind::row},           {"cell", PieceKind::cell},         {"dialog", PieceKind::dialog},
        {"tooltip", PieceKind::tooltip},   {"overlay", PieceKind::overlay},
    };
    cloud_context::PageStructure out;
    out.reserve(pieces.size());
    for (const snapshot_server::TextPiece& p : pieces)
        for (const auto& [name, kind] : KINDS)
            if (p.kind == name) {
                out.push_back({static_cast<int>(p.at), static_cast<int>(p.length), kind, p.selected, p.disabled,
                               p.behind_modal});
                break;
            }
    return out;
}

// The record of the snapshot chosen, or none (`why_none` then gets the reason).
std::optional<PatientContext> read_choice(const SnapshotChoice& choice, const cloud_context::PageReader& reader, QString* why_none)
{
    if (!choice.use) {
        if (why_none) *why_none = QString::fromLatin1(choice.why_none);
        return std::nullopt;
    }
    const snapshot_server::SnapshotPtr& snap = choice.use;
    // The recogniser sees plain text, not the store's snapshot. The page's
    // title confirms or disputes only when it is the title on screen now: a
    // snapshot's own title says what the page was, not what is shown.
    cloud_context::PageSnapshot page{QString::fromStdString(snap->text),
                               choice.title_on_screen ? QString::fromStdString(snap->title) : QString(), snap->age(),
                               snap->focused, {}};
    page.structure = page_structure(snap->structure);
    page.url = QString::fromStdString(snap->url);
    PatientContext rec = reader.read_extension_page(page);
    if (rec.name.isEmpty() && why_none) {
        if (page.text == QLatin1String(WITHHELD_TEXT))
            *why_none = QString::fromLatin1(NOT_SHARED_NOTE);
        else if (page.text.contains(QLatin1String(" not readable]")))
            *why_none = QString::fromLatin1(UNREADABLE_PART_NOTE);
    }
    return rec;
}

}  // namespace

std::optional<PatientContext> capture_from_extension(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader,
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
    return read_choice(choice, reader, why_none);
}

namespace {
PatientContext capture_failed(const std::string& what, app::Console& console)
{
    console.line("[Cloud] capture failed: " + what);
    PatientContext failed;
    failed.source = QStringLiteral("error");
    failed.note(cloud_context::NoteKind::why_no_name, QStringLiteral("capture failed: ") + QString::fromStdString(what));
    return failed;
}
}  // namespace

namespace {

// The extension's part of a capture.
struct ExtensionPart {
    std::optional<PatientContext> named;  // its page named a patient: the capture's result
    std::optional<PatientContext> read;   // its page's reading, which named no one
    cloud_context::Notes page_reasons;          // why that page named no one, when it says
    QString why;                          // why no page of its stood for the window, or named no one
    bool running = false;                 // it has posted lately
};

ExtensionPart read_extension_part(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader,
                                  const SnapshotChoice& choice, Console& console)
{
    ExtensionPart part;
    try {
        if (auto rec = read_choice(choice, reader, &part.why); rec && !rec->name.isEmpty()) {
            part.named = std::move(rec);
        } else if (rec) {
            for (const cloud_context::Note& note : rec->notes)
                if (note.kind == cloud_context::NoteKind::why_no_name) part.page_reasons.push_back(note);
            part.read = std::move(rec);
        }
    } catch (const std::exception& e) {
        console.line(std::string("[Cloud] extension capture failed: ") + e.what());
    }
    const std::optional<double> quiet_for = store.since_last_post();
    part.running = quiet_for && *quiet_for <= EXTENSION_ALIVE_S;
    return part;
}

std::function<cloud_context::ScreenReads()> screen_reading(std::shared_ptr<cloud_context::AccessibilityReader> screen,
                                                     const cloud_context::PageReader& reader, const OnScreen& on_screen)
{
    // It only reads the screen; the recogniser runs on the capture's own
    // thread, after it. A thread that has matched regular expressions must
    // not end under the Windows runtime: its per-thread matching state is
    // freed in the wrong order there and the program falls over.
    return [screen = std::move(screen), reader, on_screen] {
        if (!screen) throw std::runtime_error("screen reading is not set up");
        cloud_context::CloudContextProvider provider(*screen, {}, reader);
        return provider.read_screen(on_screen.title.isEmpty() ? std::nullopt : std::optional<QString>(on_screen.title),
                                    std::nullopt, on_screen.window);
    };
}

PatientContext finish_capture(const ExtensionPart& part, std::optional<std::future<cloud_context::ScreenReads>> screen_read,
                              const cloud_context::PageReader& reader, cloud_context::AccessibilityReader* screen, Console& console,
                              double timeout_s)
{
    if (!screen_read) {
        console.line("[Cloud] capture timed out");
        PatientContext late;
        late.source = QStringLiteral("timeout");
        late.note(cloud_context::NoteKind::why_no_name, QStringLiteral("the browser did not respond within %1 seconds - type the details below")
                              .arg(static_cast<long long>(std::llround(timeout_s))));
        return late;
    }
    PatientContext rec;
    bool screen_page_blank = false;
    try {
        const cloud_context::ScreenReads reads = screen_read->get();  // the worker's failure, if it failed
        screen_page_blank = cloud_context::page_of_harvest(reads.text, reads.title).trimmed().isEmpty();
        rec = cloud_context::CloudContextProvider(*screen, {}, reader).recognise(reads);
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
        if (part.read)
            refused = !reader.allows_title_only(*part.read, cloud_context::page_text_of(*part.read), rec);
        else if (part.running && !part.why.isEmpty())  // changing, or not shared
            refused = screen_page_blank;
        if (refused) {
            PatientContext none;
            none.source = QStringLiteral("none");
            if (part.page_reasons.empty()) none.note(cloud_context::NoteKind::why_no_name, QString::fromLatin1(cloud_context::NO_PATIENT_YET_NOTE));
            rec = std::move(none);
        }
    }
    // The extension's reasons first, each once: the screen may have read the
    // same page and said the same.
    std::erase_if(rec.notes, [&](const cloud_context::Note& n) { return cloud_context::has_note(part.page_reasons, n.text); });
    rec.notes.insert(rec.notes.begin(), part.page_reasons.begin(), part.page_reasons.end());
    // The people the extension's page names as the patient, when the screen
    // gave no one to choose from either: offered, never chosen.
    if (rec.name.isEmpty() && rec.candidates.empty() && part.read) rec.candidates = part.read->candidates;
    if (rec.name.isEmpty()) {
        // The install tip is for a computer where the extension is silent;
        // where it runs, the user learns why it gave no one.
        if (!part.running)
            rec.note(cloud_context::NoteKind::info, QString::fromLatin1(TIP_NOTE));
        else if (!part.why.isEmpty() && !cloud_context::has_note(rec.notes, part.why))
            rec.note(cloud_context::NoteKind::why_no_name, part.why);
    }
    return rec;
}

}  // namespace

CaptureService::CaptureService(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader, Console& console,
                               std::shared_ptr<cloud_context::AccessibilityReader> screen, double timeout_s,
                               std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent),
      store_(store),
      reader_(reader),
      console_(console),
      screen_(std::move(screen)),
      timeout_s_(timeout_s),
      settle_(settle)
{
}

std::chrono::milliseconds CaptureService::timeout() const
{
    return std::chrono::milliseconds(std::llround(timeout_s_ * 1000));
}

CaptureService::~CaptureService()
{
    if (fresh_read_.joinable()) fresh_read_.join();
}

bool CaptureService::capture(const OnScreen& on_screen)
{
    if (capturing_) return false;
    capturing_ = true;
    on_screen_ = on_screen;
    // Changed only between captures: the one before has ended.
    learned_ = learned_next_;
    reader_.consult(learned_.get());
    if (channel_ && channel_->connected()) {
        read_fresh();
        return true;
    }
    settle_until_ = std::chrono::steady_clock::now() + settle_;
    choose();
    return true;
}

void CaptureService::read_fresh()
{
    // The thread before has ended: its capture went on only once it had.
    if (fresh_read_.joinable()) fresh_read_.join();
    const auto asked = std::chrono::steady_clock::now();
    fresh_read_ = std::thread([this, channel = channel_, asked] {
        const snapshot_server::FreshReads got = channel->read_now(FRESH_READ_WAIT);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        // The reads are in the store already; the capture goes on from there,
        // on the service's thread. This object outlives the thread (joined).
        QMetaObject::invokeMethod(
            this,
            [this, got, ms] {
                console_.line("[Cloud] fresh read: " + std::to_string(got.reads.size()) + " read, " +
                              std::to_string(got.answered) + " of " + std::to_string(got.asked) +
                              " answered in " + std::to_string(ms.count()) + " ms");
                settle_until_ = std::chrono::steady_clock::now() + settle_;
                choose();
            },
            Qt::QueuedConnection);
    });
}

void CaptureService::choose()
{
    // The extension's page when one stands for the window; while the next
    // post may well be it (the tab is changing, a post a moment ago), asked
    // again as posts come, up to the settle time. Nothing here waits.
    SnapshotChoice choice;
    try {
        choice = choose_snapshot(store_.live(), on_screen_, store_.since_last_post());
    } catch (const std::exception& e) {
        console_.line(std::string("[Cloud] extension capture failed: ") + e.what());
    }
    if (!choice.use && choice.worth_waiting && std::chrono::steady_clock::now() < settle_until_) {
        QTimer::singleShot(SETTLE_POLL, this, [this] { choose(); });
        return;
    }
    ExtensionPart part = read_extension_part(store_, reader_, choice, console_);
    if (part.named) {
        done(std::move(*part.named));
        return;
    }
    // The screen, on a worker of its own.
    auto shared = std::make_shared<ExtensionPart>(std::move(part));
    run_with_deadline<cloud_context::ScreenReads>(this, screen_reading(screen_, reader_, on_screen_), timeout(),
                                            [this, shared](std::optional<std::future<cloud_context::ScreenReads>> read) {
                                                done(finish_capture(*shared, std::move(read), reader_, screen_.get(),
                                                                    console_, timeout_s_));
                                            });
}

void CaptureService::done(cloud_context::PatientContext rec)
{
    capturing_ = false;
    emit captured(rec);
}

void CaptureService::harvest(std::uintptr_t window)
{
    using Harvest = cloud_context::PageHarvest;
    if (!screen_) {
        emit harvested(std::nullopt);
        return;
    }
    run_with_deadline<Harvest>(
        this,
        [screen = screen_, window] {
            Harvest h = screen->read_focused_page(window);
            // Here, not on the caller's thread: it may wait for an earlier read.
            h.reading = screen->screen_reading();
            return h;
        },
        timeout(),
        [this](std::optional<std::future<Harvest>> result) {
            std::optional<Harvest> harvest;
            if (result) {
                try {
                    harvest = result->get();
                } catch (...) {
                    // The report says what the reader recorded elsewhere; a failed read shows as none.
                }
            }
            emit harvested(harvest);
        });
}

}  // namespace kestrova::app
