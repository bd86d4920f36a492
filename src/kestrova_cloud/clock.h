#pragma once

#include "app/clock.h"
#include "cloud_context/today.h"
#include "snapshot_server/clock.h"

namespace kestrova::cloud {

// The program's one clock. Each module sees the slice it needs: the engine
// local wall-clock time, the recogniser today's date, the receiver monotonic
// seconds (snapshot ages) and the Unix time (its Date header). main() makes
// the one SystemClock; tests pin a clock of their own.
class ProgramClock : public app::Clock, public cloud_context::Today, public snapshot_server::Clock {
public:
    QDate date() const override { return local_now().date(); }
};

class SystemClock final : public ProgramClock {
public:
    QDateTime local_now() const override { return QDateTime::currentDateTime(); }
    double now() const override { return steady_.now(); }
    std::int64_t unix_seconds() const override { return steady_.unix_seconds(); }

private:
    snapshot_server::SteadyClock steady_;
};

}  // namespace kestrova::cloud
