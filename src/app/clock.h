#pragma once

#include <QDateTime>

namespace kestrova::app {

// The engine's view of the program's one clock: local wall-clock time, for
// the audit row's time, the label's stamp and the wake-up decision. main()
// makes the clock; tests pin it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime local_now() const = 0;
};

}  // namespace kestrova::app
