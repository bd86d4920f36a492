#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrova::cloud_context {

// One patient seen on the page, as offered to the user.
struct Candidate {
    QString name;
    QString dob;
    QString source;

    bool operator==(const Candidate&) const = default;
};

// What a note on a capture is, so that it is shown as what it is.
enum class NoteKind {
    info,         // how the reading went: shown plainly
    warning,      // something to check before printing
    dispute,      // two sources name different people
    why_no_name,  // why no one was named, in words the user can act on
};

struct Note {
    NoteKind kind = NoteKind::info;
    QString text;

    bool operator==(const Note&) const = default;
};
using Notes = std::vector<Note>;

bool has_note(const Notes& notes, const QString& text);

// What the learned shapes said of a capture, for the popup and the capture report.
struct LearnedMatch {
    bool consulted = false;  // a learned profile was in use
    QString system;          // the practice system the page belongs to
    QString shape;           // the learned shape the chosen patient stands at ("s3"), or empty
    bool trusted = false;    // ... a trusted one
    bool warm = false;       // the system has trusted shapes
    QString place;           // where the chosen patient stands, abstracted: what a print teaches
    QString title, url;      // the page's title and address as read: what a print learns from, with full_text

    bool operator==(const LearnedMatch&) const = default;
};

// What the program believes is on screen. Every capture path returns one;
// "no patient" is an empty name with a note.
struct PatientContext {
    QString name;
    QString dob;
    QString identifier;
    QString identifier_kind;  // the label it was read under: "NHI", "URN", "Medicare No"
    QString source;
    double confidence = 0.0;
    QString raw;
    std::optional<bool> patient_open;
    Notes notes;
    bool disputed = false;
    std::vector<Candidate> candidates;
    QString full_text;
    LearnedMatch learned;

    void note(NoteKind kind, const QString& text) { notes.push_back(Note{kind, text}); }

    bool usable() const { return !disputed && !name.isEmpty() && confidence >= 0.5; }

    // "Ruth Brannock DOB=04/09/1941 [banner:labelled-field 0.98]" or
    // "<no patient> (source=..., open=None)".
    QString to_text() const;
};

}  // namespace kestrova::cloud_context
