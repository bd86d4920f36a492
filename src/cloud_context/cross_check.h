#pragma once

#include "patient_context.h"
#include "rules.h"
#include "today.h"

#include <QString>

namespace kestrova::context {

// 'name', or "name" when the name holds an apostrophe: how notes quote names.
QString quoted(const QString& name);

// Whether either name contains the other, ignoring letter case: as text, or
// word for word (a middle name left out).
bool names_overlap(const QString& a, const QString& b);

// The title's patient, found on the page, replaces the record's pick: the
// date of birth the page gives that person (else the title's own), the
// note "page pick 'OLD'" + `note_tail` (its %1 is the new name, quoted),
// "+title" on the source, confidence at least 0.9, the new name first among
// the candidates and the old pick kept among them.
void override_with_title(PatientContext& rec, const PatientContext& title_read, const QString& page_text,
                         const QString& note_tail, const Today& today, Rules rules = Rules::safe);

inline constexpr const char* TITLE_ONLY_NOTE = "only the window title names this patient - check carefully";

// Whether the window title's reading may name the patient of a page whose
// reading named no one: the page has loaded (it is not a short shell or
// "Loading..."), does not list people or show several records, does not show
// the title's name as a heading or only in a list, and does not label a
// birth date other than the title's. A title alone is weak evidence; see
// hold_title_only.
bool page_allows_title_only(const PatientContext& page_read, const QString& page_text, const PatientContext& title_read,
                            const Today& today = system_today());

// A capture whose only evidence is the window title: never blue; with a date
// of birth usable with care, without one not usable. The title's date is read
// in the page's order of day and month.
void hold_title_only(PatientContext& rec, const QString& page_text);

// The page's pick checked against the page's title: a title naming the same
// person confirms it; a title naming someone else who is on the page
// overrides it; a title naming someone not on the page disputes it, and the
// page's pick and the title's name become the first two candidates so that
// the user can choose. A record without a name, or an empty title, is
// returned unchanged.
PatientContext cross_check_title(PatientContext rec, const QString& title, const QString& text,
                                 const Today& today = system_today(), Rules rules = Rules::safe);

}  // namespace kestrova::context
