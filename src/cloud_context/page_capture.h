#pragma once

// A page as the browser extension sent it, read as the capture reads it: the
// banner parser, the title cross-check, and the notes on its age and focus.
#include "patient_context.h"
#include "rules.h"
#include "today.h"

#include <QString>

namespace kestrova::context {

// A snapshot older than this gets a note.
inline constexpr double SNAPSHOT_AGE_NOTE_S = 10.0;

struct PageSnapshot {
    QString text;
    QString title;
    double age_s = 0.0;
    bool focused = true;  // the page's tab had the focus
};

// Source "extension/" + the banner's source when a name was found, else
// "extension"; never fails.
PatientContext read_extension_page(const PageSnapshot& page, const Today& today = system_today(),
                                   Rules rules = Rules::safe);

}  // namespace kestrova::context
