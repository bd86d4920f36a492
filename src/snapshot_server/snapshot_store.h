#pragma once

#include "clock.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::snapshot {

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr unsigned short PORT = 8471;
inline constexpr std::size_t MAX_BODY = 200000;
inline constexpr double STALE_S = 30.0;
inline constexpr double EVICT_AFTER_S = 4 * STALE_S;
inline constexpr std::size_t MAX_URL_CHARS = 500;
inline constexpr std::size_t MAX_TITLE_CHARS = 300;

// One page's most recent text. Never changed after it is built, so a
// snapshot handed out by the store may be read without the store's lock.
class Snapshot {
public:
    Snapshot(std::string url, std::string title, std::string text, bool focused,
             const Clock& clock = steady_clock());

    const std::string url;
    const std::string title;
    const std::string text;  // UTF-8
    const bool focused;
    const double received;   // clock seconds

    // Seconds since `received`, read afresh on every call.
    double age() const;

private:
    const Clock* clock_;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

class SnapshotStore {
public:
    explicit SnapshotStore(const Clock& clock = steady_clock()) : clock_(&clock) {}

    void put(SnapshotPtr snapshot);
    SnapshotPtr freshest(double max_age = STALE_S) const;
    std::size_t count() const;

    const Clock& clock() const { return *clock_; }

private:
    const Clock* clock_;
    mutable std::mutex mutex_;
    // Insertion order is kept: a replaced URL keeps its place.
    std::vector<SnapshotPtr> entries_;
};

SnapshotPtr current_snapshot(const SnapshotStore& store, double max_age = STALE_S);

}  // namespace kestrova::snapshot
