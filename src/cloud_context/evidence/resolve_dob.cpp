// The birth date that belongs to a name, tried in order: a label or brackets
// on the name's own line, the banner's own unlabelled date, a label on the
// lines right below, the one date the page labels, the open record's own row;
// then checked against an age shown beside it.
#include "page.h"

#include "cloud_context/dates.h"
#include "cloud_context/text.h"

#include <algorithm>
#include <tuple>

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

constexpr int FIELD_LINES = 7;  // a banner's reach over short label-and-value lines

// A line holding a date and an age and nothing else: "1987-11-05 (38y)".
bool only_date_and_age(const QString& text, const Today& today)
{
    if (text.size() > 40) return false;
    static const auto RE_AGE = unicode_re(R"(\d{1,3}\s*(?:y|yo|yrs?|years?|ans)\b)", QRegularExpression::CaseInsensitiveOption);
    static const auto RE_REST = unicode_re(R"([\d\s/.\-()]+)");
    QString rest = text;
    for (const auto& d : dates_in(text, today)) rest.replace(d.start, d.end - d.start, QString(d.end - d.start, u' '));
    return strip(rest.remove(RE_AGE).remove(RE_REST)).isEmpty();
}

bool only_date_and_age(const Line& line, const Today& today)
{
    for (const Segment& s : line.segs)
        if (!s.label.isEmpty()) return false;
    return only_date_and_age(line.text, today);
}

// A short line of a form laid out downwards: "Preferred name", "NHI ZHK4127".
bool short_field(const Line& line) { return line.text.size() <= 40 && word_count(line.text) <= 4; }

// 1. A birth-date label on the name's own line, or the date in brackets
//    right after the name: "HARTIGAN, Margaret (12/03/1948)".
QString dob_on_line(const Page& page, const Found& f, std::size_t seg)
{
    QString dob = page.labelled_dob(f.line, seg);
    const Line& line = page.line(f.line);
    if (!dob.isEmpty() || seg >= line.segs.size()) return dob;
    // Only the date (and perhaps its label) in the brackets: "(last seen 02/03/2024)" is not a birth date.
    static const auto RE_NAME_PAREN = unicode_re(
        R"(^[^()\d]+\(\s*(?:(?:D\.?O\.?B\.?|born|b\.)\s*:?\s*)?([\d./\-\s]+|\d{1,2}\s+\p{L}+\.?\s+\d{4})\s*\))",
        QRegularExpression::CaseInsensitiveOption);
    const Segment& s = line.segs[seg];
    if (const auto m = RE_NAME_PAREN.match(s.label.isEmpty() ? s.text : s.value); m.hasMatch())
        dob = normalise_dob(m.captured(1), page.today());
    // ... or in a cell of its own right after it: "Zoë-Ann JOSÉ  (04/09/1941)".
    if (dob.isEmpty() && seg + 1 < line.segs.size() && line.segs[seg + 1].text.startsWith(u'('))
        if (const auto m = RE_NAME_PAREN.match(QStringLiteral("x ") + line.segs[seg + 1].text); m.hasMatch())
            dob = normalise_dob(m.captured(1), page.today());
    return dob;
}

// 2. The banner's own unlabelled date, beside its sex or age.
void dob_of_banner(const Page& page, Found& f, std::size_t seg)
{
    const Line& line = page.line(f.line);
    const Today& today = page.today();
    if (!sex_marker(line) && !line_age(line)) return;
    for (std::size_t k = seg + 1; k < line.segs.size() && f.dob.isEmpty(); ++k) {
        const Segment& s = line.segs[k];
        if (!s.label.isEmpty()) continue;
        // A young child's date is a birth date when the age beside it
        // agrees and the cell holds the date alone.
        const auto young_child = [&](const QString& d) {
            const auto age = line_age(line);
            return age && age_agrees(d, *age, today.date()) && only_date_and_age(s.text, today);
        };
        if (const QString d = normalise_dob(day_first(s.text, today.date()), today);
            !d.isEmpty() && (plausible_unlabelled_dob(d, today) || young_child(d))) {
            f.dob = d;
            f.dob_unlabelled = true;
        }
    }
}

// The banner's second line: "3/3/1941   85 y   F" or "1987-11-05 (38y)"
// under the name, its date and the age agreeing.
QString dob_of_second_line(const Page& page, const Line& below)
{
    const Today& today = page.today();
    if (!sex_marker(below) && !only_date_and_age(below, today)) return {};
    const auto dates = dates_in(below.text, today);
    const auto age = line_age(below);
    const bool bare = std::any_of(below.segs.begin(), below.segs.end(), [&](const Segment& c) {
        return c.label.isEmpty() && only_date_and_age(c.text, today) && !dates_in(c.text, today).empty();
    });
    if (age && dates.size() == 1 && age_agrees(dates.front().dmy, *age, today.date()) &&
        (plausible_unlabelled_dob(dates.front().dmy, today) || bare))
        return dates.front().dmy;
    return {};
}

// A banner laid out downwards, one field a line, with no birth-date label:
// a line holding a bare date alone, next to a line holding the age alone,
// the two agreeing ("RN 44821" / "15/03/1962" / "64 yrs" / "Male").
QString dob_by_place(const Page& page, qsizetype j)
{
    const Today& today = page.today();
    const Line& l = page.line(j);
    if (l.text.size() > 24 || !only_date_and_age(l, today) || line_age(l)) return {};
    const auto dates = dates_in(l.text, today);
    if (dates.size() != 1) return {};
    for (const qsizetype k : {j - 1, j + 1}) {
        if (k < 0 || k >= page.size()) continue;
        const Line& a = page.line(k);
        if (a.text.size() > 16 || !dates_in(a.text, today).empty() || !only_date_and_age(a, today)) continue;
        if (const auto age = line_age(a); age && age_agrees(dates.front().dmy, *age, today.date()))
            return normalise_dob(dates.front().dmy, today);
    }
    return {};
}

// 3. A birth-date label on the lines below, before anyone else is named.
//    Short label-and-value lines between ("Preferred name Āwhina", "NHI
//    ZHK4127") widen the reach a little. Returns the date's line.
qsizetype dob_below(const Page& page, Found& f)
{
    qsizetype reach = f.line + 1 + NEAR_LINES;
    for (qsizetype j = f.line + 1; j < std::min(page.size(), reach); ++j) {
        const Line& below = page.line(j);
        if (below.role || below.header || page.row(j)) break;
        // Another's block below the name holds its own date: a lab's version of the patient.
        if (page.marks().other_lines.contains(j) && !page.marks().other_lines.contains(f.line)) break;
        // A line naming someone holds that person's date, not this name's.
        if (page.names_someone(j)) break;
        if (QString d = page.labelled_dob(j); !d.isEmpty()) {
            f.dob = d;
            f.dob_below = true;
            return j;
        }
        if (QString d = dob_by_place(page, j); !d.isEmpty()) {
            f.dob = d;
            f.dob_unlabelled = true;
            f.dob_below = true;
            return j;
        }
        if (j == f.line + 1)
            if (QString d = dob_of_second_line(page, below); !d.isEmpty()) {
                f.dob = d;
                f.dob_unlabelled = true;
                f.dob_below = true;
                return j;
            }
        if (short_field(below)) reach = std::min(reach + 1, f.line + 1 + FIELD_LINES);
    }
    return f.line;
}

// 5. The open record's own row: "Lucia Castellano 20/10/2015".
qsizetype dob_of_open_row(const Page& page, Found& f)
{
    qsizetype at = -1;
    for (qsizetype j = 0; j < page.size() && f.dob.isEmpty(); ++j) {
        if (j == f.line) continue;
        const Line& l = page.line(j);
        const auto dates = dates_in(l.text, page.today());
        if (dates.size() != 1 || !l.segs.front().label.isEmpty()) continue;
        if (const auto p = page.person(l.segs.front().text); p && key_of(p->name) == f.key) {
            f.dob = dates.front().dmy;
            at = j;
        }
    }
    return at;
}

// The age shown beside the name must agree with the date: a labelled birth
// date stands, but the user is asked to check it; an unlabelled date that
// disagrees is not a birth date at all.
void check_age(const Page& page, Found& f)
{
    std::optional<ShownAge> age;
    // The name's line to the date's, and a short line right below the date ("Age: 65").
    for (qsizetype j = f.line; !age && j <= std::min(page.size() - 1, std::max(f.dob_line + 1, f.line + 1)); ++j) {
        const Line& l = page.line(j);
        if (j != f.line && (l.role || page.names_someone(j) || page.row(j) || l.table_row)) break;
        if (j > std::max(f.dob_line, f.line + 1) && !short_field(l)) break;
        age = line_age(l);
    }
    if (!age || age_agrees(f.dob, *age, page.today().date())) return;
    if (f.dob_unlabelled) {
        f.dob.clear();
        f.dob_unlabelled = false;
    } else {
        f.age_conflict = true;
        f.notes.append(
            QStringLiteral("the age shown (%1) does not match the date of birth %2 - check both").arg(age->value).arg(f.dob));
    }
}

}  // namespace

void resolve_dob(const Page& page, Found& f, std::size_t seg)
{
    qsizetype dob_line = f.line;
    f.dob = dob_on_line(page, f, seg);
    if (f.dob.isEmpty()) dob_of_banner(page, f, seg);
    if (f.dob.isEmpty()) dob_line = dob_below(page, f);
    // 4. The one birth date the page labels, when it labels only one.
    if (f.dob.isEmpty()) std::tie(f.dob, dob_line) = page.page_dob();
    if (f.dob.isEmpty() && f.strength == Strength::open_record)
        if (const qsizetype at = dob_of_open_row(page, f); at >= 0) dob_line = at;
    if (f.dob.isEmpty()) return;
    f.dob_line = dob_line;
    check_age(page, f);
}

}  // namespace kestrova::cloud_context::evidence
