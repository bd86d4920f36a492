#pragma once

#include <chrono>

namespace kestrova::snapshot {

// Seconds on a monotonic scale. Ages are differences of two readings, so the
// origin does not matter; tests replace it with a clock they can move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// The clock used when none is given; lives for the whole process.
const Clock& steady_clock();

}  // namespace kestrova::snapshot
