#pragma once

// The safe reading of a page. Every person the page names is weighed on what
// the page itself says about them: a patient label, the record banner (a name
// with its birth date and sex or age), a name line over its birth-date line.
// Relatives, contacts and staff are never the patient; rows of a list are not
// a record; a birth date comes from a birth-date label or the banner's own
// date, checked against an age shown beside it. When two people are equally
// well named, or only a list is shown, no one is chosen and a note says why;
// two or three people each named as the patient are offered to choose from.
#include "page_structure.h"
#include "patient_context.h"
#include "today.h"

#include <QString>

namespace kestrova::cloud_context {

class LearnedShapes;

// With the page's structure, when its source gave it (evidence/shown.h).
// `learned`, when given, is what was learned of the page's practice system
// `system`: one source of evidence among the rest.
PatientContext read_page_evidence(const QString& text, const Today& today, const PageStructure& structure = {},
                                  const LearnedShapes* learned = nullptr, const QString& system = {});

// How a page names a person that something else (a window title) names.
enum class NamedOnPage {
    not_named,     // not as a person: perhaps in running text, perhaps not at all
    as_patient,    // among the people the page names as its patient
    in_a_list,     // only in a list's rows (recently viewed, results, appointments)
    as_a_heading,  // as a heading, tab, menu item or section name of its own
};
NamedOnPage how_page_names(const QString& text, const QString& name, const Today& today);

// The birth date the page gives the named person by the same evidence, or
// empty when it gives none (or names them only in a list).
QString dob_for_name(const QString& text, const QString& name, const Today& today);

}  // namespace kestrova::cloud_context
