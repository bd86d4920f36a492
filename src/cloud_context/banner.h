#pragma once

#include "patient_context.h"
#include "rules.h"
#include "today.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestrova::context {

PatientContext parse_patient_banner(const QString& text, const Today& today = system_today(),
                                    Rules rules = Rules::safe);

// Notes one candidate: name, date of birth, how it was seen, score.
using NoteCandidate = std::function<void(const QString&, const QString&, const QString&, double)>;

// Notes every name-and-date pair of the page as a candidate (labelled-field path only).
void collect_name_dob_pairs(const QStringList& lines, const QSet<QString>& forbidden, const NoteCandidate& note,
                            const Today& today = system_today());

// The name parts of the "NAME - DOB:" pattern, left to right, without overlap.
// Same matches as (?i)([^|\n\r]{3,60}?)\s*[\-|]\s*DOB\s*[:\-] in a
// backtracking engine, in time linear in the text.
QStringList dob_dash_names(const QString& text);

// The "patient: NAME" name parts, left to right.
QStringList patient_colon_names(const QString& text);

// The identifier written on the page, or empty.
QString find_identifier(const QString& text);

// The neighbour test: a date line with at most 12 characters besides its
// dates and DOB labels, carrying a birth-date label or a plausible date.
bool passes_neighbour_test(const QString& line, const Today& today = system_today());

}  // namespace kestrova::context
