#pragma once

#include "today.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrova::context {

const QStringList& patient_name_labels();  // _PATIENT_NAME_LABELS (8)
const QStringList& surname_labels();       // _SURNAME_LABELS (8)
const QStringList& given_labels();         // _GIVEN_LABELS (12)
const QStringList& dob_labels();           // _DOB_LABELS (7)
const QStringList& id_labels();            // _ID_LABELS (10)
const QSet<QString>& not_patient_labels(); // _NOT_PATIENT_LABELS (120)
const QSet<QString>& known_bare_labels();  // _known_bare_labels (164)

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
std::optional<LabelledPatient> read_labelled_patient(const QStringList& lines, const Today& today = system_today());
// The same, with the lines' fields map already extracted.
std::optional<LabelledPatient> read_labelled_patient(const Fields& fields, const QStringList& lines,
                                                     const Today& today = system_today());

bool is_label_line(const QString& text);
QSet<QString> forbidden_names(const QStringList& lines);
QSet<QString> forbidden_names(const Fields& fields);

}  // namespace kestrova::context
