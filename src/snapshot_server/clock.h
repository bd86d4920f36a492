#pragma once

#include <chrono>
#include <cstdint>

namespace kestrova::snapshot_server {

// The receiver's view of the program's one clock. `now` is seconds on a
// monotonic scale: ages are differences of two readings, so the origin does
// not matter. `unix_seconds` is the wall-clock time for the Date header.
// Tests replace it with a clock they can move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual std::int64_t unix_seconds() const = 0;
};

class SteadyClock : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    std::int64_t unix_seconds() const override
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
};

// The clock used when none is given; lives for the whole process.
const Clock& steady_clock();

}  // namespace kestrova::snapshot_server
