#pragma once

#include "snapshot_server/clock.h"

#include <atomic>

namespace kestrova::test {

// A clock that moves only when the test says so.
class FakeClock final : public snapshot_server::Clock {
public:
    explicit FakeClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    // Wall-clock time moves with `now`, from 15/12/2026 00:00:00 UTC.
    std::int64_t unix_seconds() const override { return 1797292800 + static_cast<std::int64_t>(now_.load()); }
    void advance(double seconds) { now_ = now_.load() + seconds; }

private:
    std::atomic<double> now_;
};

}  // namespace kestrova::test
