#pragma once

#include "today.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrova::cloud_context {

// The labels the first rules know, as written on pages.
const QStringList& patient_name_labels();  // of the patient's whole name
const QStringList& surname_labels();       // of the family name
const QStringList& given_labels();         // of the given names
const QStringList& dob_labels();           // of the date of birth
const QStringList& id_labels();            // of a record number
const QSet<QString>& not_patient_labels(); // whose value is not the patient's name
const QSet<QString>& known_bare_labels();  // all of the above, normalised

// A label as the readers compare it: ASCII letters lowered, blanks kept
// between words, everything else dropped.
QString norm_label(const QString& text);
// Whether the set holds the text's normalised label. Short ASCII text is
// normalised on the stack: a long page asks this of every cell.
bool norm_in(const QSet<QString>& set, QStringView text);

// A "label:" token inside one line: where it starts and ends, and its label.
struct LabelToken {
    qsizetype start;
    qsizetype end;
    QString label;
};
// The label tokens of a line, left to right, without overlap.
std::vector<LabelToken> find_label_tokens(const QString& line);

// A whole "label: value" line: label (2 to 29 characters) and value.
std::optional<std::pair<QString, QString>> match_label_line(const QString& line);

// The fields map: normalised label to value, in order of first insertion.
using Fields = std::vector<std::pair<QString, QString>>;
Fields extract_labelled_fields(const QStringList& lines);
const QString* field_value(const Fields& fields, const QString& label);

struct LabelledPatient {
    QString name;
    QString dob;
    QString identifier;
    double confidence = 0.0;
};
std::optional<LabelledPatient> read_labelled_patient(const QStringList& lines, const Today& today);
// The same, with the lines' fields map already extracted.
std::optional<LabelledPatient> read_labelled_patient(const Fields& fields, const QStringList& lines,
                                                     const Today& today);

bool is_label_line(const QString& text);
QSet<QString> forbidden_names(const QStringList& lines);
QSet<QString> forbidden_names(const Fields& fields);

}  // namespace kestrova::cloud_context
