#pragma once

#include "patient_context.h"
#include "today.h"

#include <QString>

namespace kestrova::context {

// 'name', or "name" when the name holds an apostrophe: how notes quote names.
QString quoted(const QString& name);

// The page's pick checked against the page's title: a title naming the same
// person confirms it; a title naming someone else who is on the page
// overrides it; a title naming someone not on the page disputes it, and the
// page's pick and the title's name become the first two candidates so that
// the user can choose. A record without a name, or an empty title, is
// returned unchanged.
PatientContext cross_check_title(PatientContext rec, const QString& title, const QString& text,
                                 const Today& today = system_today());

}  // namespace kestrova::context
