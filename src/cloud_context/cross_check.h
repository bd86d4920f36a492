#pragma once

#include "page_reader.h"
#include "patient_context.h"

#include <QString>

namespace kestrova::cloud_context {

// 'name', or "name" when the name holds an apostrophe: how notes quote names.
QString quoted(const QString& name);

// Whether either name contains the other, ignoring letter case: as text, or
// word for word (a middle name left out).
bool names_overlap(const QString& a, const QString& b);

inline constexpr const char* TITLE_ONLY_NOTE = "only the window title names this patient - check carefully";

// A capture whose only evidence is the window title: never blue; with a date
// of birth usable with care, without one not usable. The title's date is read
// in the page's order of day and month.
void hold_title_only(PatientContext& rec, const QString& page_text);

}  // namespace kestrova::cloud_context
