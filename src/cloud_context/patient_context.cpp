/*
 * Finds a note by its exact wording and renders a capture as one line of text.
 */
#include "patient_context.h"

#include <algorithm>

namespace kestrova::cloud_context {

bool has_note(const Notes& notes, const QString& text)
{
    return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.text == text; });
}

QString PatientContext::to_text() const
{
    if (name.isEmpty()) {
        const QString open = !patient_open ? QStringLiteral("None") : (*patient_open ? QStringLiteral("True") : QStringLiteral("False"));
        return QStringLiteral("<no patient> (source=%1, open=%2)").arg(source, open);
    }
    // All four values go in by one arg() call, so a name that happens to contain "%2" is not
    // itself filled in.
    return QStringLiteral("%1 DOB=%2 [%3 %4]")
        .arg(name, dob.isEmpty() ? QStringLiteral("?") : dob, source, QString::number(confidence, 'f', 2));
}

}  // namespace kestrova::cloud_context
