#pragma once

// The notes' texts, in order: what most tests compare.
#include "cloud_context/patient_context.h"

#include <QStringList>

namespace kestrova::cloud_context {

inline QStringList note_texts(const Notes& notes)
{
    QStringList out;
    for (const Note& n : notes) out.append(n.text);
    return out;
}

}  // namespace kestrova::cloud_context
