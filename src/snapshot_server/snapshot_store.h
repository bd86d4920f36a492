#pragma once

#include "clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::snapshot_server {

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr unsigned short PORT = 8471;
inline constexpr std::size_t MAX_BODY = 200000;
inline constexpr double STALE_S = 30.0;
inline constexpr double EVICT_AFTER_S = 4 * STALE_S;
inline constexpr std::size_t MAX_URL_CHARS = 500;
inline constexpr std::size_t MAX_TITLE_CHARS = 300;
inline constexpr std::size_t MAX_INSTANCE_CHARS = 64;

// Which browser tab a post came from, as the extension's worker names it:
// the browser session (`instance`, so that two browsers' tab numbers never
// meet), the window and the tab.
struct TabRef {
    std::string instance;
    long long window = -1;
    long long tab = -1;
    bool operator==(const TabRef&) const = default;
};

// What kind of thing shows one piece of a snapshot's text (the extension's
// `structure` member): `length` UTF-16 code units of the text from `at`.
// `kind` is one of PIECE_KINDS.
struct TextPiece {
    std::size_t at = 0;
    std::size_t length = 0;
    std::string kind;
    bool selected = false;
    bool disabled = false;
    bool behind_modal = false;
    bool operator==(const TextPiece&) const = default;
};
inline constexpr const char* PIECE_KINDS[] = {"heading", "banner", "navigation", "aside", "main",
                                              "button", "link", "tab", "listitem", "row",
                                              "cell", "dialog", "tooltip", "overlay"};
inline constexpr std::size_t MAX_PIECES = 20000;

// One page's most recent text. Never changed after it is built, so a
// snapshot handed out by the store may be read without the store's lock.
class Snapshot {
public:
    Snapshot(std::string url, std::string title, std::string text, bool focused,
             const Clock& clock = steady_clock());
    // A post that names its tab; `changing` when the tab has just navigated
    // and its new page has not been read yet.
    Snapshot(std::string url, std::string title, std::string text, bool focused, std::optional<TabRef> tab,
             bool changing, const Clock& clock = steady_clock());
    // ... with the number the extension gave the read it came from (`read_seq`),
    // and what shows each piece of the text.
    Snapshot(std::string url, std::string title, std::string text, bool focused, std::optional<TabRef> tab,
             bool changing, std::optional<long long> read_seq, const Clock& clock = steady_clock(),
             std::vector<TextPiece> structure = {});

    const std::string url;
    const std::string title;
    const std::string text;  // UTF-8
    const bool focused;
    const std::optional<TabRef> tab;  // absent from extensions that do not send it
    const bool changing;
    // Which of its tab's reads this is: a later read has a larger number.
    // Absent from extensions that do not number them.
    const std::optional<long long> read_seq;
    // What shows each piece of `text`; empty from extensions that do not say.
    const std::vector<TextPiece> structure;
    const double received;   // clock seconds

    // The same read, marked as out of date: its tab's text has changed since.
    // It keeps its age, and stands for nothing, as a changing tab does.
    std::shared_ptr<const Snapshot> outdated() const;

    // Seconds since `received`, read afresh on every call.
    double age() const;

private:
    Snapshot(const Snapshot& read, bool changing);
    const Clock* clock_;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

class SnapshotStore {
public:
    explicit SnapshotStore(const Clock& clock = steady_clock()) : clock_(&clock) {}

    // Replaces the entry of the same tab (any window), unless it is a later
    // read of that tab, or, for a post that names no tab, of the same
    // address; then evicts old entries.
    void put(SnapshotPtr snapshot);
    SnapshotPtr freshest(double max_age = STALE_S) const;
    // Every snapshot at most `max_age` old, focused first, then youngest first.
    std::vector<SnapshotPtr> live(double max_age = STALE_S) const;
    std::size_t count() const;
    // Seconds since the last snapshot was stored, absent when none ever was.
    std::optional<double> since_last_post() const;
    // How many snapshots were ever stored; a later put makes it larger.
    std::uint64_t posts() const;
    // Waits until more than `seen` snapshots have been stored, or `timeout`
    // has passed (on the system's steady clock, whatever the store's clock);
    // returns the number stored by then.
    std::uint64_t wait_for_post(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // The tab's text changed after its read numbered `after_seq`: that read,
    // and any earlier one still on its way, never stands for the tab again;
    // only a later read does.
    void tab_changed(const TabRef& tab, long long after_seq);
    // Told of every post as it is stored, in the order of storing, with what
    // its entry holds now (for a read older than the entry's, the entry as it
    // was). Called under the store's lock: it must be quick and must not call
    // the store. Set before the receiver starts.
    void on_post(std::function<void(const SnapshotPtr&)> told) { told_ = std::move(told); }

    const Clock& clock() const { return *clock_; }

private:
    const Clock* clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable posted_;
    // Insertion order is kept: a replaced entry keeps its place.
    std::vector<SnapshotPtr> entries_;
    // Per tab, the last read known to be out of date (bounded: see tab_changed).
    std::vector<std::pair<TabRef, long long>> outdated_up_to_;
    std::uint64_t posts_ = 0;
    double last_post_at_ = 0.0;
    std::function<void(const SnapshotPtr&)> told_;
};

SnapshotPtr current_snapshot(const SnapshotStore& store, double max_age = STALE_S);

}  // namespace kestrova::snapshot_server
