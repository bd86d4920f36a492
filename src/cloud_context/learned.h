#pragma once

// What the program has learned of each practice system from the labels
// printed on it: where, on that system, the open patient stands. A shape is
// the abstracted line (or line and birth-date line) the printed name stood
// in, with the furniture line above it; names, dates of birth, identifiers
// and the ids in an address are never kept. A shape is trusted once it has
// given the right patient for two different patients; one whose pre-filled
// patient the user replaced never gives blue again. When a system's layout
// changes, its shapes start a new era and are earned again.
#include "page_reader.h"
#include "patient_context.h"
#include "today.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kestrova::cloud_context {

inline constexpr int TRUST_PATIENTS = 2;       // different patients before a shape is trusted
inline constexpr int PATIENT_TAGS = 8;         // patients remembered per shape, as short salted tags
inline constexpr int SHAPES_PER_SYSTEM = 32;
inline constexpr int SYSTEMS = 64;
inline constexpr int TEMPLATES_PER_SYSTEM = 16;
// Prints on a system with trusted shapes whose patient stood at none of them,
// in a row: the system's layout has changed.
inline constexpr int MISSES_FOR_CHANGE = 2;
inline constexpr qint64 MAX_LEARNED_FILE_BYTES = 1024 * 1024;

inline constexpr const char* NOT_USUAL_NOTE = "this is not where %1 usually shows the open patient - choose or type";
inline constexpr const char* LEARNING_NOTE = "Kestrova is still learning %1: check the label carefully";
inline constexpr const char* CHANGED_NOTE =
    "%1 looks different since its update: check labels carefully until Kestrova has relearned it";

struct LearnedShape {
    QString id;  // "s1", "s2"...: named in the capture report
    QString anchor, name_line, dob_line;
    QStringList patients;  // short salted tags of the different patients it gave
    int labels = 0;
    int era = 0;
    bool replaced = false;  // its pre-filled patient was replaced: never blue again
    QString last_used;      // ISO date and time

    bool same_place(const LearnedShape& o) const
    {
        return anchor == o.anchor && name_line == o.name_line && dob_line == o.dob_line;
    }
};

// A shape's place as one text, for comparing and for the capture's record.
QString place_key(const LearnedShape& s);

struct LearnedSystem {
    int labels = 0;
    QString last_used;
    int era = 0;
    bool changed = false;  // the layout changed and nothing is trusted again yet
    int misses = 0;
    int next_id = 1;
    QStringList pending;  // the shapes the missed prints taught: kept across a change
    std::vector<LearnedShape> shapes;
    QStringList addresses, titles;  // templates, ids and names abstracted

    bool trusted(const LearnedShape& s) const
    {
        return !s.replaced && s.era == era && s.patients.size() >= TRUST_PATIENTS;
    }
    bool has_trusted() const;
    const LearnedShape* find(const LearnedShape& place) const;
};

// The learned file: the user's own, over a clinic-wide one IT may place
// beside the clinic defaults (read-only: never written).
class LearnedShapes {
public:
    std::map<QString, LearnedSystem> systems;
    QString salt;

    // The user's own system, else the clinic's.
    const LearnedSystem* system(const QString& name) const;
    void set_clinic(const LearnedShapes* clinic) { clinic_ = clinic; }
    const LearnedShapes* clinic() const { return clinic_; }

    QJsonObject to_json() const;
    static LearnedShapes from_json(const QJsonObject& o, QString* problem = nullptr);

private:
    const LearnedShapes* clinic_ = nullptr;
};

// The system a page belongs to: its host on the extension path; otherwise
// the product part of the window title (the browser's name dropped).
QString system_of(const QString& url, const QString& title);
// "/pt/{id}/summary": the address with ids, the query's values and any part
// holding one of `avoid` (the printed patient's names) abstracted.
QString address_template(const QString& url, const QStringList& avoid = {});
// The title with names, dates and numbers abstracted.

QString title_template(const QString& title, const Today& today);

// What the learned shapes said of a capture, for the capture report:
// "matched kererurd.harakeke.co.nz's learned shape s1 (trusted)".
QString learned_match_text(const LearnedMatch& m);

// A label printed from a page: what the user printed and the page it was printed from.
struct PrintedLabel {
    QString text, title, url;
    QString name, dob;
};

// Learns from one printed label, as the program does after every print: where
// the printed patient stood on the page (the one place, when the name was
// typed), whether the user replaced what was pre-filled, and whether the
// system has changed. Returns what was learned, in words for the report.
QString learn_from_print(LearnedShapes& shapes, const PrintedLabel& label, const PageReader& reader,
                         const QDateTime& now = QDateTime::currentDateTime());

}  // namespace kestrova::cloud_context
