#pragma once

// What the printer's heartbeat says about it, in the program's terms.
#include "printer_client.h"

#include <optional>

namespace kestrova::tavrix {

// The power level as the printer reports it: 1 to 4, as bars of battery.
inline constexpr int BATTERY_BARS = 4;

struct PrinterState {
    std::optional<int> battery;    // the power level, as sent (1..BATTERY_BARS when it is one)
    std::optional<bool> paper;     // a label roll is in
    std::optional<bool> lid_open;  // the lid is open
    bool operator==(const PrinterState&) const = default;
};

// A heartbeat field the printer did not send stays unknown; a paper state
// other than 0 is no paper, a closing state other than 0 an open lid.
PrinterState state_of(const Heartbeat& heartbeat);

}  // namespace kestrova::tavrix
