#pragma once

#include "snapshot_server/clock.h"

#include <atomic>

namespace kestrova::test {

// A clock that moves only when the test says so.
class FakeClock final : public snapshot::Clock {
public:
    explicit FakeClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    void advance(double seconds) { now_ = now_.load() + seconds; }

private:
    std::atomic<double> now_;
};

}  // namespace kestrova::test
