#pragma once

#include "notifier.h"

#include "cloud_context/today.h"

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace kestrova::cloud {

// What Print does with a DOB field. The label carries the date the program
// read, so the user sees that date before it prints:
// - empty: printed so only when the user says so in a question box;
// - already DD/MM/YYYY: that text is the date to print;
// - a date in another form ("1/2/45"): it is written back into the field as
//   DD/MM/YYYY, the hint says so, and nothing prints until the next press;
// - no possible date of birth: a warning box, and nothing prints.
// The field takes the focus whenever nothing prints.
std::optional<QString> dob_to_print(QLineEdit* field, QLabel* hint, Notifier& notifier, QWidget* parent,
                                    const cloud_context::Today& today);

// The hint beside a DOB field while it is typed in: how the date will print,
// or that it is not a date; empty when the field already holds the printed form.
QString typed_dob_hint(const QString& typed, const cloud_context::Today& today);

// The date of birth a label carries for a field holding `typed`: the date it
// reads as (what Print puts in the field before printing), or the text as
// typed when it is not a date (Print then refuses it).
QString dob_as_printed(const QString& typed, const cloud_context::Today& today);

// Keeps `hint` up to date with `field`.
void follow_typed_dob(QLineEdit* field, QLabel* hint, const cloud_context::Today& today);

}  // namespace kestrova::cloud
