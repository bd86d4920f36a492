// The identifier written in the patient's own block: "NHI: ZHK4127",
// "MRN 5523018", "BRANNOCK, Ruth (04/09/1941) URN: 12345". Never a relative's,
// nor one in a list, nor one whose words make it someone else's.
#include "page.h"

#include "cloud_context/dates.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/text.h"

#include <algorithm>

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

// An identifier's label as the user reads it: "NHI", "URN", "Medicare No".
QString identifier_kind(const QString& label)
{
    const QString n = norm_label(label);
    if (!n.contains(u' ') && n.size() <= 4) return n.toUpper();
    QStringList words = n.split(u' ', Qt::SkipEmptyParts);
    for (QString& w : words) w = w.size() <= 2 && w != u"no" ? w.toUpper() : capitalize(w);
    return words.join(u' ');
}

// The identifier's value alone: its tokens while each holds a digit
// ("2123 45678 1"), not the words after it ("5523018 Ward 4").
QString identifier_value(const QString& value)
{
    QStringList kept;
    for (const QString& w : split_ws(value)) {
        if (!has_digit(w)) break;
        kept.append(w);
    }
    return kept.join(u' ');
}

// Words before an identifier's keyword that make it someone else's, or not
// the live one: "Mother's NHI", "NOK URN", "Previous NHI".
bool someone_elses(const QString& before)
{
    static const QSet<QString> QUALIFIERS = {"baby",   "babys", "nok",    "kin",    "previous", "prior", "former",
                                             "old",    "alias", "linked", "merged", "other",    "partner"};
    for (const QString& w : split_ws(before)) {
        const QString n = norm_label(w);
        const QString one = n.endsWith(u's') ? n.chopped(1) : n;
        if (QUALIFIERS.contains(n) || relation_words().contains(n) || relation_words().contains(one)) return true;
    }
    return false;
}

// The identifier a cell gives: under its label ("NHI: ZHK4127", "MRN
// 5523018" without a colon), or inside a cell of the patient's own.
bool identifier_in(const Segment& s, Found& f)
{
    QString value = s.value;
    QString label = s.label;
    if (label.isEmpty()) {
        const QStringList w = split_ws(s.text);
        if (w.size() >= 2 && id_set().contains(norm_label(w.front()))) {
            label = norm_label(w.front());
            value = w.mid(1).join(u' ');
        }
    }
    if (id_set().contains(label) && !identifier_value(value).isEmpty()) {
        f.identifier = identifier_value(value);
        f.identifier_kind = identifier_kind(label);
        return true;
    }
    // Never under another label, nor after a word that makes it someone else's.
    if (!s.label.isEmpty() && !is_patient_label(s.label) && !id_set().contains(s.label)) return false;
    static const auto RE_ID = unicode_re(
        R"(\b(URN|UR|MRN|NHI|IHI|CHI|Patient\s*No|Patient\s*ID)\b\.?\s*[:#]?\s*([A-Z0-9][A-Z0-9\-]{2,19})\b)",
        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = RE_ID.match(s.text);
        m.hasMatch() && has_digit(m.captured(2)) && !someone_elses(s.text.left(m.capturedStart(1)))) {
        f.identifier = m.captured(2);
        f.identifier_kind = identifier_kind(m.captured(1));
        return true;
    }
    return false;
}

}  // namespace

void resolve_identifier(const Page& page, Found& f)
{
    // Only from the person's own block: their line and the lines right below
    // it, up to a line about someone else, a list row or a table row.
    for (qsizetype j = f.line; j < std::min(page.size(), f.line + 1 + NEAR_LINES); ++j) {
        const Line& line = page.line(j);
        if (page.row(j) || line.table_row || (j > f.line && page.names_someone(j))) return;
        for (const Segment& s : line.segs) {
            // Past a relative's, contact's or staff member's cell, the line is about them.
            if (holds_role(s) || (j == f.line && line.role)) return;
            if (is_patient_label(s.label) || s.label.isEmpty())
                if (const auto& p = page.person(s.label.isEmpty() ? s.text : s.value); p && key_of(p->name) != f.key) return;
            if (identifier_in(s, f)) return;
        }
    }
}

}  // namespace kestrova::cloud_context::evidence
