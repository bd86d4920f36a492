#pragma once

#include "console.h"

#include "cloud_context/accessibility.h"
#include "cloud_context/learned.h"
#include "cloud_context/patient_context.h"
#include "cloud_context/page_reader.h"
#include "snapshot_server/extension_channel.h"
#include "snapshot_server/snapshot_store.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::app {

// How long a capture waits for the screen-reading worker.
inline constexpr double CAPTURE_TIMEOUT_S = 6.0;
inline constexpr const char* TIP_NOTE =
    "TIP: install the Kestrova Connector browser extension (see INSTALL_EXTENSION.txt) - it captures reliably on "
    "every computer with no settings";

// How long a capture waits for the page on screen to be posted when the
// extension's snapshot of it is out of date (the tab is changing, or the
// window shows a title no snapshot has).
inline constexpr std::chrono::milliseconds PAGE_SETTLE_WAIT{1000};
// The extension counts as running when it has posted within this time; only
// then do nameless captures explain themselves instead of advising its install.
inline constexpr double EXTENSION_ALIVE_S = 60.0;
// How long a capture waits for the extension's fresh read of the tab in front
// while its channel is open. It reads in tens of milliseconds; a page too busy
// to answer in this time is taken from its posts, as without the channel.
inline constexpr std::chrono::milliseconds FRESH_READ_WAIT{500};
// A post this recent means a page is moving: worth waiting for the next one.
inline constexpr double PAGE_IN_MOTION_S = 2.0;

// What a nameless capture tells the user while the extension is running.
inline constexpr const char* NOT_SHARED_NOTE = "this page is not shared by the extension";
inline constexpr const char* CHANGING_NOTE = "the page was still changing";
inline constexpr const char* UNREADABLE_PART_NOTE = "the record is inside a part of the page that could not be read";

// The window in front when the hotkey was pressed (never one of ours).
struct OnScreen {
    QString title;              // its title at the key press; empty when unknown
    std::uintptr_t window = 0;  // read by the screen path; 0: the foreground window
};

// Which snapshot stands for the page on screen.
struct SnapshotChoice {
    snapshot_server::SnapshotPtr use;  // null: none does
    bool title_on_screen = false;  // `use` carries the window's live title
    bool worth_waiting = false;    // the next post may well be the page on screen
    const char* why_none = NOT_SHARED_NOTE;
};

// With a live window title, only a snapshot whose title the window shows,
// the most specific such title first, then focused, then youngest. Without
// one, the freshest as the store ranks them. A snapshot of a tab that is
// changing pages never stands for anything. `live` is as the store's live()
// gives it; `since_last_post` is the store's.
SnapshotChoice choose_snapshot(const std::vector<snapshot_server::SnapshotPtr>& live, const OnScreen& on_screen,
                               std::optional<double> since_last_post);

// The patient of the page on screen as the browser extension sent it,
// cross-checked against the window's live title; absent when no snapshot
// stands for that page, even after waiting up to `settle` for its post
// (`why_none`, when given, then gets the reason).
std::optional<cloud_context::PatientContext> capture_from_extension(const snapshot_server::SnapshotStore& store,
                                                               const cloud_context::PageReader& reader,
                                                               const OnScreen& on_screen = {},
                                                               std::chrono::milliseconds settle = PAGE_SETTLE_WAIT,
                                                               QString* why_none = nullptr);

// The capture, one at a time, without blocking the caller's thread: the
// extension's record when it names a patient (waiting up to `settle` for the
// post of a page that is changing), otherwise the screen-reading provider on
// a worker, waited for at most `timeout_s`. The recogniser runs on the
// service's own thread. Never fails: a failure or a time-out is a record
// with its reason in the notes.
class CaptureService : public QObject {
    Q_OBJECT
public:
    // The reader keeps its `today` by reference: it must outlive the service.
    CaptureService(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader, Console& console,
                   std::shared_ptr<cloud_context::AccessibilityReader> screen, double timeout_s = CAPTURE_TIMEOUT_S,
                   std::chrono::milliseconds settle = PAGE_SETTLE_WAIT, QObject* parent = nullptr);
    ~CaptureService() override;

    // While `channel` has an extension on it, each capture first asks it for
    // a fresh read of the tab in front (up to FRESH_READ_WAIT), which
    // replaces that tab's posts in the store. Null: the posts alone.
    void set_channel(snapshot_server::ExtensionChannel* channel) { channel_ = channel; }

    // What was learned of the practice systems, read by the captures started
    // from now on (null: nothing is consulted). Kept alive while they read.
    void consult(std::shared_ptr<const cloud_context::LearnedShapes> learned) { learned_next_ = std::move(learned); }

    // Starts capturing the patient of the window on screen; captured() hears
    // the result, perhaps before this returns. False, and nothing started,
    // while a capture runs.
    bool capture(const OnScreen& on_screen);
    bool capturing() const { return capturing_; }
    // What the screen reader reads of the window now, and its record of the
    // read, for the capture report: harvested() hears it, or nothing after
    // the time-out.
    void harvest(std::uintptr_t window);

signals:
    void captured(const kestrova::cloud_context::PatientContext& rec);
    void harvested(const std::optional<kestrova::cloud_context::PageHarvest>& harvest);

private:
    // How often a changing page's post is looked for while the capture settles.
    static constexpr std::chrono::milliseconds SETTLE_POLL{25};
    void read_fresh();
    void choose();
    void done(cloud_context::PatientContext rec);
    std::chrono::milliseconds timeout() const;

    const snapshot_server::SnapshotStore& store_;
    cloud_context::PageReader reader_;
    Console& console_;
    std::shared_ptr<cloud_context::AccessibilityReader> screen_;
    double timeout_s_;
    std::chrono::milliseconds settle_;
    bool capturing_ = false;
    OnScreen on_screen_;
    std::chrono::steady_clock::time_point settle_until_;
    snapshot_server::ExtensionChannel* channel_ = nullptr;
    std::shared_ptr<const cloud_context::LearnedShapes> learned_next_, learned_;
    // Waits for the fresh read; ends within FRESH_READ_WAIT, joined by the
    // next capture or by the destructor.
    std::thread fresh_read_;
};

}  // namespace kestrova::app
