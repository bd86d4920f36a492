#pragma once

// The page as the safe reading sees it: lines of cells, each cell a label and
// a value or plain text, the words that label a patient or someone else, and
// the people and ages named in a cell. Used by the safe reading (evidence/), and by title.cpp for
// the same person test.
#include <QDate>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kestrova::cloud_context::page {

inline constexpr qsizetype MAX_LABEL_CHARS = 32;
inline constexpr int MAX_LABEL_WORDS = 4;
// A cell longer than this holds running text, not a name and its date.
inline constexpr qsizetype MAX_NAME_CELL_CHARS = 300;

// Normalised labels and words (page_words.cpp).
const QSet<QString>& patient_labels();
const QSet<QString>& open_labels();     // "Open record", "Selected patient"
const QSet<QString>& role_labels();     // whose value is someone other than the patient
const QSet<QString>& surname_set();
const QSet<QString>& given_set();
const QSet<QString>& middle_set();
const QSet<QString>& id_set();
const QSet<QString>& person_columns();  // column headings of a table of people
const QSet<QString>& column_words();    // column headings of any table
const QSet<QString>& staff_titles();
const QSet<QString>& personal_titles();
const QSet<QString>& sex_words();
const QSet<QString>& particles();       // name words written in lower case
const QSet<QString>& relation_words();
const QSet<QString>& heading_words();   // words of headings and addresses, never of a name
bool is_patient_label(const QString& label);
bool is_dob_label(const QString& label);
bool is_known_label(const QString& n);  // n normalised
const QSet<QString>& known_label_set();  // every label is_known_label knows
// Text that can stand before a colon as a label.
bool label_text(const QString& raw);

struct Segment {
    QString text;   // as on the page
    QString label;  // normalised label, or empty
    QString value;  // what follows the label; the whole text when there is none
    bool label_only = false;
};

// An age shown on the page, in its own unit.
struct ShownAge {
    int value = 0;
    char unit = 'y';  // y, m(onths) or d(ays)
};

struct Line {
    QString text;
    std::vector<Segment> segs;
    bool header = false;         // a table's column headings
    bool people_header = false;  // ... of a table of people
    bool role = false;           // holds a relative, contact or staff member
    bool table_row = false;      // a row under a table's headings
    // Read once each: several rules ask.
    mutable std::optional<std::optional<ShownAge>> age_memo;
    mutable std::optional<bool> sex_memo;
};

// A person named in a cell: the name and whether a staff title stood before it.
struct Person {
    QString name;
    bool staff = false;
    QString preferred;  // a preferred name in quotes beside the name ("Bob"), lower case
};

// The page's lines, cells paired with their labels, tables and sections about
// other people marked.
std::vector<Line> read_lines(const QString& text);
// The person named in a cell, if any.
std::optional<Person> person_in(const QString& cell);
// A person with one name only: written with a note saying so ("WARTINI
// (single name)"), or with a title when `titled_banner` says the cell stands
// on a banner line with a labelled birth date and the sex ("Ms Wartini").
std::optional<Person> mononym_in(const QString& cell, bool titled_banner);
// A name in quotes, alone: the preferred name shown beside the legal one ("Bob").
bool nickname(const QString& t);
// A cell whose label says its value is a relative, contact or staff member, and that holds a name.
bool holds_role(const Segment& s);
// The text with its accents taken off: "Siobhán" is "Siobhan".
QString without_accents(const QString& text);
// First and last word, lower-cased, accents off: one person however the middle is written.
QString key_of(const QString& name);
std::optional<ShownAge> age_in(const QString& text);
bool age_agrees(const QString& dob, const ShownAge& age, const QDate& today);
bool sex_marker(const Line& line);
// An age on the line; a bare number beside a sex marker counts.
std::optional<ShownAge> line_age(const Line& line);
// Cells from `from` on are only sex, age and record-number cells.
bool only_markers(const Line& line, std::size_t from);
// "July 21, 1949" as "21 July 1949", and "3rd" as "3": the order the date rules read.
QString day_first(const QString& text, const QDate& today);

}  // namespace kestrova::cloud_context::page
