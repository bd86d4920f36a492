#pragma once

// The rules a page was first read by. The program reads pages by the safe
// reading (evidence.h); these are kept so that every change can be compared
// with them, and because a window title, a line or two with no list and no
// relatives, is read by them without risk.
#include "patient_context.h"
#include "today.h"

#include <QString>
#include <QStringList>

namespace kestrova::cloud_context {

// Labelled fields first, then a name and birth date on one line, a name
// line beside a birth-date line, labelled text, the first name-shaped line.
PatientContext read_first_rules(const QString& text, const Today& today);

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
bool passes_neighbour_test(const QString& line, const Today& today);

}  // namespace kestrova::cloud_context
