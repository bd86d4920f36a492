#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrova::context {

// One patient seen on the page, as offered to the user.
struct Candidate {
    QString name;
    QString dob;
    QString source;

    bool operator==(const Candidate&) const = default;
};

// What the program believes is on screen. Every capture path returns one;
// "no patient" is an empty name with a note.
struct PatientContext {
    QString name;
    QString dob;
    QString identifier;
    QString source;
    double confidence = 0.0;
    QString raw;
    std::optional<bool> patient_open;
    QStringList notes;
    bool disputed = false;
    std::vector<Candidate> candidates;
    QString full_text;

    bool usable() const { return !disputed && !name.isEmpty() && confidence >= 0.5; }

    // "Ruth Brannock DOB=04/09/1941 [banner:labelled-field 0.98]" or
    // "<no patient> (source=..., open=None)".
    QString to_text() const;
};

}  // namespace kestrova::context
