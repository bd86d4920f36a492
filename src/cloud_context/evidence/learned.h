#pragma once

// Learned shapes as evidence: where each person the page names stands, in
// the abstracted form a learned shape keeps, and which of the system's
// learned shapes it matches. The decision (decide.cpp) reads the match.
#include "page.h"

#include "cloud_context/learned.h"

#include <QHash>

#include <optional>

#include <vector>

namespace kestrova::cloud_context::evidence {

// How far above the name the furniture line is looked for.
inline constexpr qsizetype ANCHOR_LINES = 12;

// A line with names, dates and numbers abstracted: "NGATA, David Rāwiri" and
// "TE HIKO, Whetū" are both "A, a"; "Male · 58y · 09 Nov 1967" is "a · 9a · D".
QString abstract_line(const QString& text, const Today& today);
// A birth-date line abstracted, without what stands in brackets: "a D\ta".
QString abstract_dob_line(const QString& text, const Today& today);

// The place of a name on line `line` with its birth date on `dob_line` (-1:
// none), as a shape keeps it. `name` is the person's, kept out of the anchor.
LearnedShape place_of(const Page& page, qsizetype line, qsizetype dob_line, const QString& name);

// The system's learned shape a name on `line` (birth date on `dob_line`)
// stands at: the same abstracted lines, under the shape's furniture line
// within ANCHOR_LINES (a flyout open above the banner moves it down). The
// one that may fill the form in first, then a trusted one, then any.
const LearnedShape* shape_here(const Page& page, const LearnedSystem& system, qsizetype line, qsizetype dob_line);

// Every find of the generators that the decision keeps, before one entry per person.
std::vector<Found> finds(const Page& page);

// The same person, however the middle is written: the family names agree and
// one's first given name is among the other's names.
bool same_person(const QString& a, const QString& b);

// What the learned shapes say of a page's people.
struct ShapeMatch {
    const LearnedShape* shape = nullptr;  // the learned shape the person stands at, the one that may fill first
    bool trusted = false;                 // ... trusted: may be blue
    bool fills = false;                   // ... may fill the form in
    LearnedShape place;                   // where the person stands
    std::optional<Found> at;              // the find at that place
};
struct LearnedEvidence {
    bool consulted = false;  // a profile is in use
    QString system;
    const LearnedSystem* profile = nullptr;  // what is known of the system; null: nothing yet
    QHash<QString, ShapeMatch> by_person;    // by person key
    bool warm() const { return profile && profile->has_trusted(); }
};

// The shapes that may fill the form in on a system: its trusted shapes once
// it has any; before that the one shape that has given the most labels
// (none on a tie, and none before the first label is printed).
bool fills_in(const LearnedSystem& system, const LearnedShape& shape);
// A label has been learned on the system since it last changed.
bool learning_started(const LearnedSystem& system);

// The learned shapes as a generator: the people standing at a shape of the
// system that may fill the form in, with the birth date in the shape's place.
void learned_finds(const Page& page, const LearnedSystem& system, std::vector<Found>& out);

// Matches every find of the page's people against the system's shapes.
LearnedEvidence match_learned(const Page& page, const std::vector<Found>& people, const std::vector<Found>& finds,
                              const LearnedShapes* shapes, const QString& system);

}  // namespace kestrova::cloud_context::evidence
