#pragma once

// What the user is told of a capture: the popup's colour and whether it
// fills the form in. Decided here once, for the popup and the support tool
// alike; neither recomputes it.
#include "patient_context.h"

#include <QString>

namespace kestrova::cloud_context {

// At or above this a usable capture is shown blue: "patient captured".
inline constexpr double BLUE_CONFIDENCE = 0.9;

enum class Band {
    blue,              // usable, sure enough to be taken at a glance
    amber_usable,      // usable, to be checked before printing
    amber_not_usable,  // a name is shown, but the capture is not to be taken as it stands
    none,              // no name
};

struct Shown {
    Band band = Band::none;
    // The form starts with the capture's name, birth date and identifier;
    // otherwise it starts empty and what was seen is offered as choices.
    bool prefill = false;

    bool operator==(const Shown&) const = default;
};

// A window title alone is never blue and never fills the form in: apps
// change the title last, so it may still name the patient shown before.
Shown shown_as(const PatientContext& ctx);

// "blue", "amber-usable", "amber-not-usable", "none".
QString band_name(Band band);

}  // namespace kestrova::cloud_context
