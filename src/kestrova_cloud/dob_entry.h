#pragma once

#include "cloud_context/today.h"

#include <QString>

class QLabel;
class QLineEdit;

namespace kestrova::cloud {

// What Print does with a typed date of birth. The label carries the date the
// program read, so the user sees that date before it prints: a date typed in
// another form ("1/2/45") is first written back into the field as DD/MM/YYYY
// and printed on the next press; text that is no possible date is refused.
struct TypedDob {
    enum class Step { Print, ShowFirst, Refuse };
    Step step = Step::Print;
    QString dob;      // Print: the date to print; ShowFirst: the date to show
    QString message;  // ShowFirst and Refuse: a sentence for the user
};
TypedDob check_typed_dob(const QString& typed, const context::Today& today);

// The hint beside a DOB field while it is typed in: how the date will print,
// or that it is not a date; empty when the field already holds the printed form.
QString typed_dob_hint(const QString& typed, const context::Today& today);

// Keeps `hint` up to date with `field`.
void follow_typed_dob(QLineEdit* field, QLabel* hint, const context::Today& today);

}  // namespace kestrova::cloud
