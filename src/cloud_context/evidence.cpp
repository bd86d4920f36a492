#include "evidence.h"

#include "page_lines.h"

#include "dates.h"
#include "labelled_fields.h"
#include "names.h"
#include "text.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace kestrova::cloud_context {

namespace {

using namespace page;

constexpr qsizetype RAW_CHARS = 500;
constexpr qsizetype FULL_TEXT_CHARS = 100000;
constexpr int NEAR_LINES = 3;       // a banner: the name's line and the three below it
constexpr int FIELD_LINES = 7;      // ... or further, over short label-and-value lines
constexpr int HEADING_LINES = 4;    // a bare name under a heading counts only this near the top
// A page naming this many people as patients is a list whatever else it
// says: the rest need not be weighed, which bounds the work on huge pages.
constexpr qsizetype MAX_PEOPLE = 50;

// Below the popup's bar for a usable capture.
constexpr double NOT_USABLE_CONFIDENCE = 0.45;

constexpr const char* SEVERAL_NOTE = "several people are named as the patient on this page";
// At most this many people named as the patient are offered to choose from.
constexpr std::size_t MAX_OFFERED = 3;
constexpr const char* LIST_NOTE = "the page lists several people and none is marked as the open record";

// How well the page itself names a person as its patient, weakest first.
enum class Strength { heading_name = 1, name_with_age, name_over_dob, banner, labelled, open_record };

QString source_of(Strength s)
{
    switch (s) {
    case Strength::heading_name: return QStringLiteral("banner:heading-name");
    case Strength::name_with_age: return QStringLiteral("banner:name-with-age");
    case Strength::name_over_dob: return QStringLiteral("banner:name-over-dob");
    case Strength::banner: return QStringLiteral("banner:record-banner");
    case Strength::labelled: return QStringLiteral("banner:labelled-field");
    case Strength::open_record: return QStringLiteral("banner:open-record");
    }
    return {};
}

struct Found {
    QString name, key, dob, identifier, identifier_kind;
    QString preferred;  // the preferred name written beside the name, lower case
    Strength strength = Strength::heading_name;
    bool staff = false;
    bool dob_unlabelled = false;  // the banner's own date, without a birth-date label
    bool age_conflict = false;    // the age shown beside the name does not fit the birth date
    bool dob_below = false;       // read from the lines right below the name, before anyone else
    bool one_name = false;        // a title and one name on a banner line: perhaps the family name alone
    qsizetype line = 0;
    qsizetype dob_line = -1;  // where the birth date was read
    QStringList notes;
};

class PageEvidence {
public:
    PageEvidence(const QString& text, const Today& today) : PageEvidence(in_english_months(text), today, 0) {}

private:
    PageEvidence(const QString& text, const Today& today, int)
        : month_first_(writes_month_first(text)),
          lines_(read_lines(month_first_ ? with_day_and_month_swapped(text) : text)),
          today_(today)
    {
        found_.reserve(lines_.size());
        note_roles();
        note_rows();
        note_elsewhere(text);
    }

public:
    PatientContext read();
    // Everyone the page names as a patient, one entry each, strongest first.
    std::vector<Found> people();
    // The one birth date the page labels outside roles and lists, and its line.
    std::pair<QString, qsizetype> page_dob() const;
    NamedOnPage how_named(const QString& name);

private:
    void note_roles();
    void note_rows();
    // Buttons that open a record, and words saying the record shown is not the live one.
    void note_elsewhere(const QString& text);
    // Why the page is not the chosen person's open record, or empty.
    QString not_opened(const Found& f) const;
    void add(Found&& f);
    void labelled_candidates();
    void split_name_candidates();
    void banner_candidates();
    void name_over_dob_candidates();
    void heading_candidates();
    // The labelled birth date of line i after segment `from`, or empty.
    QString labelled_dob(qsizetype i, std::size_t from = 0) const;
    // The birth date that belongs to a name found on line i, segment s.
    void find_dob(Found& f, std::size_t seg) const;
    void find_identifier(Found& f) const;
    bool names_someone(qsizetype i) const;

    // Each cell's person, read once: a long page repeats the same cells.
    const std::optional<Person>& person(const QString& cell) const;
    bool month_first_ = false;  // the page writes its dates month first: read so
    std::vector<Line> lines_;
    const Today& today_;
    mutable QHash<QString, std::optional<Person>> persons_;
    QSet<QString> people_seen_;
    bool crowded() const { return people_seen_.size() >= MAX_PEOPLE; }
    mutable std::optional<std::pair<QString, qsizetype>> page_dob_;
    QSet<QString> role_keys_;
    QSet<QString> mothers_;  // named in "Baby of ...": never the patient, however labelled
    QSet<QString> row_lines_;  // keys of list rows
    QSet<qsizetype> row_index_;
    std::vector<qsizetype> open_buttons_;
    bool not_live_ = false;
    bool people_table_ = false;
    std::vector<Found> found_;
};

// A word of the text is a staff title: "Dr", "Nurse", "RN". Only short
// words are asked.
bool staff_titled(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        while (i < n && is_space(text[i].unicode())) ++i;
        const qsizetype start = i;
        while (i < n && !is_space(text[i].unicode())) ++i;
        if (i > start && i - start <= 10 && norm_in(staff_titles(), QStringView(text).sliced(start, i - start))) return true;
    }
    return false;
}

void PageEvidence::note_roles()
{
    for (const Line& line : lines_) {
        for (const Segment& s : line.segs) {
            if (!s.label_only && role_labels().contains(s.label))
                if (const auto p = person(s.value)) role_keys_.insert(key_of(p->name));
            // "Declan O'Brien (husband)", "Kit Delaney (Physio)": someone described by their role.
            static const auto RE_ROLE_PAREN =
                unicode_re(R"(^([^()]+)\(\s*([\p{L}][\p{L}\s/]*)\s*\))", QRegularExpression::CaseInsensitiveOption);
            const QString cell = s.label.isEmpty() ? s.text : s.value;
            if (const auto m = match_if(cell.contains(u'('), RE_ROLE_PAREN, cell); m.hasMatch()) {
                const QString inside = norm_label(m.captured(2));
                // Sex, a courtesy title or a nickname in brackets is not a role.
                const bool title = personal_titles().contains(inside) || staff_titles().contains(inside);
                const bool nickname = m.captured(2).front().isUpper() && word_count(m.captured(2)) == 1 &&
                                      !relation_words().contains(inside);
                if (!sex_words().contains(inside) && inside != u"child" && !title && !nickname)
                    if (const auto p = person(m.captured(1))) role_keys_.insert(key_of(p->name));
            }
            // "Baby of Aroha SMITH": a newborn's record named after the mother, who is not the patient.
            static const auto RE_BABY_OF = unicode_re(R"(^baby\s+of\s+(.+)$)", QRegularExpression::CaseInsensitiveOption);
            if (const QString& t = s.label.isEmpty() ? s.text : s.value; t.startsWith(QLatin1String("baby"), Qt::CaseInsensitive))
                if (const auto m = RE_BABY_OF.match(t); m.hasMatch())
                    if (const auto p = person(m.captured(1))) mothers_.insert(key_of(p->name));
            // Staff: a name after "Dr", "Nurse", "RN" ... anywhere on the page.
            const QString& named = s.label.isEmpty() ? s.text : s.value;
            if (staff_titled(named))
                if (const auto& p = person(named); p && p->staff) role_keys_.insert(key_of(p->name));
        }
    }
}

// A time of day, "9:05" or "14:30", as a word of its own (ASCII digits).
bool clock_time_in(const QString& text)
{
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto word = [&](QChar c) { return digit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    const qsizetype n = text.size();
    for (qsizetype c = text.indexOf(u':'); c >= 0; c = text.indexOf(u':', c + 1)) {
        if (c < 1 || !digit(text[c - 1]) || c + 2 >= n || !digit(text[c + 1]) || !digit(text[c + 2])) continue;
        if (c + 3 < n && word(text[c + 3])) continue;
        // One digit or two before the colon, with no word character before them.
        const qsizetype start = c >= 2 && digit(text[c - 2]) ? c - 2 : c - 1;
        if (start > 0 && word(text[start - 1])) continue;
        return true;
    }
    return false;
}

void PageEvidence::note_rows()
{
    // Rows of a list: a name cell beside a date, an age or a time, with no
    // birth-date or patient label of its own. Two or more make a list.
    QHash<QString, int> names;
    std::vector<std::pair<qsizetype, QString>> rows;
    bool in_table = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.header) {
            in_table = line.people_header;
            people_table_ = people_table_ || line.people_header;
            continue;
        }
        bool labelled = false;
        for (const Segment& s : line.segs)
            labelled = labelled || is_dob_label(s.label) || is_patient_label(s.label) ||
                       open_labels().contains(s.label);
        if (line.role) continue;
        if (in_table && !labelled) {
            row_index_.insert(i);
            continue;
        }
        if (labelled || !(has_date(line.text, today_) || line_age(line) || clock_time_in(line.text))) continue;
        for (const Segment& s : line.segs) {
            if (!s.label.isEmpty()) continue;
            if (const auto p = person(s.text); p && !p->staff) {
                rows.emplace_back(i, key_of(p->name));
                names[key_of(p->name)]++;
                break;
            }
        }
    }
    if (names.size() >= 2)
        for (const auto& [i, key] : rows) row_index_.insert(i);
}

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
bool short_field(const Line& line)
{
    return line.text.size() <= 40 && word_count(line.text) <= 4;
}

void PageEvidence::note_elsewhere(const QString& text)
{
    // "Open record", "Open chart", "Double-click a row or press Open record":
    // the record is somewhere else, and this is a list, a panel or a card.
    static const auto RE_OPEN_BUTTON = unicode_re(
        R"(^(?:.{0,60}\b(?:press|click|select|choose)\s+)?open\s+(?:(?:patient|client)\s+)?(?:record|chart|file)\.?$)",
        QRegularExpression::CaseInsensitiveOption);
    // A duplicate or a record replaced by another: never the one to label from.
    static const auto RE_NOT_LIVE = unicode_re(
        R"(\b(?:merge\s+(?:duplicate|patient|record)s?|possible\s+duplicates?|duplicate\s+(?:patient|record)s?|entered\s+in\s+error|use\s+the\s+(?:live|active|correct)\s+record|(?:record|patient)\s+(?:is\s+)?(?:inactive|dormant|merged))\b)",
        QRegularExpression::CaseInsensitiveOption);
    not_live_ = text.contains(RE_NOT_LIVE);
    // The button's pattern is asked only of short cells with its word: most hold none.
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        for (const Segment& s : line.segs)
            if (s.text.size() <= 80 && (s.text.contains(QStringLiteral("pen")) || s.text.contains(QStringLiteral("PEN"))) &&
                s.text.contains(RE_OPEN_BUTTON))
                open_buttons_.push_back(i);
    }
}

QString PageEvidence::not_opened(const Found& f) const
{
    if (not_live_)
        return QStringLiteral("the page shows a duplicate or replaced record, not the live one: open the live "
                              "record, then press again");
    const qsizetype last = std::max(f.line, f.dob_line) + NEAR_LINES;
    for (const qsizetype b : open_buttons_)
        if (b >= f.line - 1 && b <= last)
            return QStringLiteral("the page offers to open %1's record, so it is not open yet: open it, then press "
                                  "again")
                .arg(f.name);
    return {};
}

bool PageEvidence::names_someone(qsizetype i) const
{
    const Line& line = lines_[static_cast<std::size_t>(i)];
    if (line.role) return true;
    for (const Segment& s : line.segs)
        if ((s.label.isEmpty() || is_patient_label(s.label)) && person(s.label.isEmpty() ? s.text : s.value))
            return true;
    return false;
}

QString PageEvidence::labelled_dob(qsizetype i, std::size_t from) const
{
    const Line& line = lines_[static_cast<std::size_t>(i)];
    for (std::size_t k = from; k < line.segs.size(); ++k) {
        const Segment& s = line.segs[k];
        if (is_dob_label(s.label))
            if (QString d = normalise_dob(day_first(s.value, today_.date()), today_); !d.isEmpty()) return d;
        // "Ms Isla MACGREGOR, DOB: 28/02/1970", "(DOB 30/04/1985)": a label inside a cell.
        if (s.label.isEmpty() || is_patient_label(s.label)) {
            static const auto RE_INNER_DOB =
                unicode_re(R"((?:\bD\.?\s?O\.?\s?B\.?|\bdate\s+of\s+birth|\bborn)(?![\p{L}])\s*:?\s*([^)]*))",
                           QRegularExpression::CaseInsensitiveOption);
            if (const auto m = RE_INNER_DOB.match(s.value); m.hasMatch())
                if (QString d = normalise_dob(day_first(m.captured(1), today_.date()), today_); !d.isEmpty()) return d;
        }
    }
    return {};
}

const std::optional<Person>& PageEvidence::person(const QString& cell) const
{
    auto it = persons_.find(cell);
    if (it == persons_.end()) it = persons_.insert(cell, person_in(cell));
    return *it;
}

std::pair<QString, qsizetype> PageEvidence::page_dob() const
{
    if (!page_dob_) {
        QSet<QString> page;
        qsizetype where = -1;
        for (qsizetype j = 0; j < static_cast<qsizetype>(lines_.size()); ++j) {
            const Line& l = lines_[static_cast<std::size_t>(j)];
            if (l.role || row_index_.contains(j)) continue;
            if (QString d = labelled_dob(j); !d.isEmpty()) {
                page.insert(d);
                where = j;
            }
        }
        page_dob_ = page.size() == 1 ? std::pair{*page.begin(), where} : std::pair{QString(), qsizetype(-1)};
    }
    return *page_dob_;
}

void PageEvidence::find_dob(Found& f, std::size_t seg) const
{
    const qsizetype n = static_cast<qsizetype>(lines_.size());
    const Line& line = lines_[static_cast<std::size_t>(f.line)];
    qsizetype dob_line = f.line;
    // 1. A birth-date label on the name's own line, or the date in brackets
    //    right after the name: "HARTIGAN, Margaret (12/03/1948)".
    f.dob = labelled_dob(f.line, seg);
    if (f.dob.isEmpty() && seg < line.segs.size()) {
        // Only the date (and perhaps its label) in the brackets: "(last seen 02/03/2024)" is not a birth date.
        static const auto RE_NAME_PAREN = unicode_re(
            R"(^[^()\d]+\(\s*(?:(?:D\.?O\.?B\.?|born|b\.)\s*:?\s*)?([\d./\-\s]+|\d{1,2}\s+\p{L}+\.?\s+\d{4})\s*\))",
            QRegularExpression::CaseInsensitiveOption);
        const Segment& s = line.segs[seg];
        if (const auto m = RE_NAME_PAREN.match(s.label.isEmpty() ? s.text : s.value); m.hasMatch())
            f.dob = normalise_dob(m.captured(1), today_);
        // ... or in a cell of its own right after it: "Zoë-Ann JOSÉ  (04/09/1941)".
        if (f.dob.isEmpty() && seg + 1 < line.segs.size() && line.segs[seg + 1].text.startsWith(u'('))
            if (const auto m = RE_NAME_PAREN.match(QStringLiteral("x ") + line.segs[seg + 1].text); m.hasMatch())
                f.dob = normalise_dob(m.captured(1), today_);
    }
    // 2. The banner's own unlabelled date, beside its sex or age.
    if (f.dob.isEmpty() && (sex_marker(line) || line_age(line))) {
        for (std::size_t k = seg + 1; k < line.segs.size() && f.dob.isEmpty(); ++k) {
            const Segment& s = line.segs[k];
            if (!s.label.isEmpty()) continue;
            // A young child's date is a birth date when the age beside it
            // agrees and the cell holds the date alone.
            const auto young_child = [&](const QString& d) {
                const auto age = line_age(line);
                return age && age_agrees(d, *age, today_.date()) && only_date_and_age(s.text, today_);
            };
            if (const QString d = normalise_dob(day_first(s.text, today_.date()), today_);
                !d.isEmpty() && (plausible_unlabelled_dob(d, today_) || young_child(d))) {
                f.dob = d;
                f.dob_unlabelled = true;
            }
        }
    }
    // 3. A birth-date label on the lines below, before anyone else is named.
    //    Short label-and-value lines between ("Preferred name Āwhina", "NHI
    //    ZHK4127") widen the reach a little.
    qsizetype reach = f.line + 1 + NEAR_LINES;
    for (qsizetype j = f.line + 1; f.dob.isEmpty() && j < std::min(n, reach); ++j) {
        const Line& below = lines_[static_cast<std::size_t>(j)];
        if (below.role || below.header || row_index_.contains(j)) break;
        // A line naming someone holds that person's date, not this name's.
        if (names_someone(j)) break;
        if (QString d = labelled_dob(j); !d.isEmpty()) {
            f.dob = d;
            dob_line = j;
            f.dob_below = true;
            break;
        }
        // The banner's second line: "3/3/1941   85 y   F" or "1987-11-05 (38y)"
        // under the name, its date and the age agreeing.
        if (j == f.line + 1 && (sex_marker(below) || only_date_and_age(below, today_))) {
            const auto dates = dates_in(below.text, today_);
            const auto age = line_age(below);
            const bool bare = std::any_of(below.segs.begin(), below.segs.end(), [&](const Segment& c) {
                return c.label.isEmpty() && only_date_and_age(c.text, today_) && !dates_in(c.text, today_).empty();
            });
            if (age && dates.size() == 1 && age_agrees(dates.front().dmy, *age, today_.date()) &&
                (plausible_unlabelled_dob(dates.front().dmy, today_) || bare)) {
                f.dob = dates.front().dmy;
                f.dob_unlabelled = true;
                dob_line = j;
                f.dob_below = true;
                break;
            }
        }
        if (short_field(below)) reach = std::min(reach + 1, f.line + 1 + FIELD_LINES);
    }
    // 4. The one birth date the page labels, when it labels only one.
    if (f.dob.isEmpty()) std::tie(f.dob, dob_line) = page_dob();
    // 5. The open record's own row: "Lucia Castellano 20/10/2015".
    if (f.dob.isEmpty() && f.strength == Strength::open_record) {
        for (qsizetype j = 0; j < n && f.dob.isEmpty(); ++j) {
            if (j == f.line) continue;
            const Line& l = lines_[static_cast<std::size_t>(j)];
            const auto dates = dates_in(l.text, today_);
            if (dates.size() != 1 || !l.segs.front().label.isEmpty()) continue;
            if (const auto p = person(l.segs.front().text); p && key_of(p->name) == f.key) {
                f.dob = dates.front().dmy;
                dob_line = j;
            }
        }
    }
    if (f.dob.isEmpty()) return;
    f.dob_line = dob_line;
    // The age shown beside the name must agree with the date.
    std::optional<ShownAge> age;
    // The name's line to the date's, and a short line right below the date ("Age: 65").
    for (qsizetype j = f.line; !age && j <= std::min(n - 1, std::max(dob_line + 1, f.line + 1)); ++j) {
        const Line& l = lines_[static_cast<std::size_t>(j)];
        if (j != f.line && (l.role || names_someone(j) || row_index_.contains(j) || l.table_row)) break;
        if (j > std::max(dob_line, f.line + 1) && !short_field(l)) break;
        age = line_age(l);
    }
    if (!age) return;
    if (!age_agrees(f.dob, *age, today_.date())) {
        // A labelled birth date stands, but the user is asked to check it; an
        // unlabelled date that disagrees is not a birth date at all.
        if (f.dob_unlabelled) {
            f.dob.clear();
            f.dob_unlabelled = false;
        } else {
            f.age_conflict = true;
            f.notes.append(QStringLiteral("the age shown (%1) does not match the date of birth %2 - check both")
                               .arg(age->value)
                               .arg(f.dob));
        }
    }
}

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

void PageEvidence::find_identifier(Found& f) const
{
    // Only from the person's own block: their line and the lines right below
    // it, up to a line about someone else, a list row or a table row. An
    // identifier on a relative's line or in a list is another person's.
    const qsizetype n = static_cast<qsizetype>(lines_.size());
    for (qsizetype j = f.line; j < std::min(n, f.line + 1 + NEAR_LINES); ++j) {
        const Line& line = lines_[static_cast<std::size_t>(j)];
        if (row_index_.contains(j) || line.table_row || (j > f.line && names_someone(j))) return;
        for (const Segment& s : line.segs) {
            // Past a relative's, contact's or staff member's cell, the line is about them.
            if (holds_role(s) || (j == f.line && line.role)) return;
            if (const QString cell = s.label.isEmpty() ? s.text : s.value;
                is_patient_label(s.label) || s.label.isEmpty()) {
                if (const auto& p = person(cell); p && key_of(p->name) != f.key) return;
            }
            QString value = s.value;
            QString label = s.label;
            // "MRN 5523018", "URN 882341" without a colon.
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
                return;
            }
            // Inside a cell of the patient's own: "BRANNOCK, Ruth (04/09/1941)
            // URN: 12345". Never under another label, nor after a word that
            // makes it someone else's.
            if (!s.label.isEmpty() && !is_patient_label(s.label) && !id_set().contains(s.label)) continue;
            static const auto RE_ID = unicode_re(
                R"(\b(URN|UR|MRN|NHI|IHI|CHI|Patient\s*No|Patient\s*ID)\b\.?\s*[:#]?\s*([A-Z0-9][A-Z0-9\-]{2,19})\b)",
                QRegularExpression::CaseInsensitiveOption);
            if (const auto m = RE_ID.match(s.text);
                m.hasMatch() && has_digit(m.captured(2)) && !someone_elses(s.text.left(m.capturedStart(1)))) {
                f.identifier = m.captured(2);
                f.identifier_kind = identifier_kind(m.captured(1));
                return;
            }
        }
    }
}

void PageEvidence::add(Found&& f)
{
    f.key = key_of(f.name);
    people_seen_.insert(f.key);
    found_.push_back(std::move(f));
}

void PageEvidence::labelled_candidates()
{
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()) && !crowded(); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        // A row of a table is one of many: "Open record" in an audit log's
        // action column opens nothing on this page.
        if (line.header || line.table_row || line.role) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (s.label_only || !is_patient_label(s.label)) continue;
            const auto p = person(s.value);
            if (!p) continue;
            Found f;
            f.name = p->name;
            f.staff = p->staff;
            f.preferred = p->preferred;
            f.line = i;
            f.key = key_of(p->name);
            f.strength = open_labels().contains(s.label) ? Strength::open_record : Strength::labelled;
            find_dob(f, k);
            add(std::move(f));
            // The label's row goes on with other people: records side by side.
            for (std::size_t more = k + 1; more < line.segs.size() && line.segs[more].label.isEmpty(); ++more) {
                if (const auto other = person(line.segs[more].text)) {
                    Found g;
                    g.name = other->name;
                    g.line = i;
                    g.key = key_of(other->name);
                    g.strength = Strength::labelled;
                    add(std::move(g));
                }
            }
        }
    }
}

void PageEvidence::split_name_candidates()
{
    // "Surname: TE WHAREKURA" with "Given name: Aroha", anywhere outside a role.
    QString surname, given, middle;
    qsizetype at = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.role || line.header) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (s.label_only || s.value.isEmpty()) continue;
            // "Surname<TAB>MACKENZIE<TAB>McKENZIE": two records side by side, neither of them open.
            if (k + 1 < line.segs.size() && line.segs[k + 1].label.isEmpty() &&
                (surname_set().contains(s.label) || given_set().contains(s.label)))
                return;
            QString* slot = surname_set().contains(s.label) ? &surname
                            : given_set().contains(s.label)  ? &given
                            : middle_set().contains(s.label) ? &middle
                                                             : nullptr;
            if (!slot || !slot->isEmpty()) continue;
            *slot = s.value;
            if (at < 0) at = i;
        }
    }
    if (surname.isEmpty() || given.isEmpty()) return;
    // Each part on its own: a long double surname would pass no whole-name test.
    const QString first = tidy_name(given + u' ' + middle);
    const QString last = tidy_name(surname);
    if (first.isEmpty() || last.isEmpty() || !looks_like_person_name(first.section(u' ', 0, 0) + u' ' + last.section(u' ', -1)))
        return;
    const QString name = first + u' ' + last;
    Found f;
    f.name = name;
    f.line = at;
    f.key = key_of(name);
    f.strength = Strength::labelled;
    find_dob(f, lines_[static_cast<std::size_t>(at)].segs.size());
    add(std::move(f));
}

void PageEvidence::banner_candidates()
{
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()) && !crowded(); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.header || line.role || line.table_row || row_index_.contains(i)) continue;
        // A banner line holds a date, or the sex and an age.
        if (!has_digit(line.text)) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (!s.label.isEmpty()) continue;
            auto p = person(s.text);
            bool one_name = false;
            if (!p && k == 0 && sex_marker(line) && !labelled_dob(i, 1).isEmpty()) {
                p = mononym_in(s.text, true);
                one_name = p.has_value();
            }
            if (!p) continue;
            Found f;
            f.one_name = one_name;
            f.name = p->name;
            f.staff = p->staff;
            f.preferred = p->preferred;
            f.line = i;
            f.key = key_of(p->name);
            f.strength = Strength::banner;
            find_dob(f, k);
            // A banner carries the birth date on the name's own line; a
            // banner with the sex and age but no date is weaker evidence.
            if (!f.dob.isEmpty() && f.dob_line == i) {
                add(std::move(f));
            } else if (k == 0 && only_markers(line, 1) && sex_marker(line) && line_age(line)) {
                f.strength = Strength::name_with_age;
                add(std::move(f));
            }
            break;  // one name per banner line: the first
        }
    }
}

void PageEvidence::name_over_dob_candidates()
{
    const qsizetype n = static_cast<qsizetype>(lines_.size());
    for (qsizetype i = 0; i + 1 < n && !crowded(); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.header || line.role || line.table_row || row_index_.contains(i)) continue;
        if (!line.segs.front().label.isEmpty()) continue;
        // A name has no digits, bar a note in brackets: "PIPER, Harold (last seen 02/03/2024)".
        static const auto RE_BRACKETS = unicode_re(R"(\([^)]*\))");
        if (has_digit(QString(line.segs.front().text).remove(RE_BRACKETS))) continue;
        // The name's line holds the name and at most its sex, age and number.
        if (!only_markers(line, 1)) continue;
        const auto p = person(line.segs.front().text);
        if (!p || p->staff) continue;
        Found f;
        f.name = p->name;
        f.preferred = p->preferred;
        f.line = i;
        f.key = key_of(p->name);
        f.strength = Strength::name_over_dob;
        find_dob(f, line.segs.size());
        // Only a date labelled within the lines right below makes it a banner.
        if (!f.dob.isEmpty() && f.dob_below) add(std::move(f));
    }
}

void PageEvidence::heading_candidates()
{
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(lines_.size()), HEADING_LINES);
    for (qsizetype i = 1; i < n; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        const Line& above = lines_[static_cast<std::size_t>(i - 1)];
        if (!line.segs.front().label.isEmpty() || line.role || has_digit(line.text) || line.segs.size() > 2) continue;
        if (has_digit(above.text) || std::any_of(above.segs.begin(), above.segs.end(), [&](const Segment& c) {
                return person(c.text).has_value();
            }))
            continue;
        // The name alone, or after its heading and a dash: "Consult notes — Finnegan Ó Dálaigh".
        static const auto RE_SPACED_DASH = unicode_re(R"(\s[\x{2013}\x{2014}]\s)");
        if (line.segs.size() == 2 && (person(line.segs.front().text) || !line.text.contains(RE_SPACED_DASH))) continue;
        const auto p = person(line.segs.back().text);
        if (!p || p->staff) continue;
        Found f;
        f.name = p->name;
        f.line = i;
        f.key = key_of(p->name);
        f.strength = Strength::heading_name;
        add(std::move(f));
        return;
    }
}

double confidence_of(const Found& f)
{
    switch (f.strength) {
    case Strength::open_record: return 0.95;
    case Strength::labelled: return f.dob.isEmpty() ? 0.9 : 0.98;
    case Strength::banner: return f.dob_unlabelled ? 0.92 : 0.95;
    case Strength::name_over_dob: return 0.92;
    case Strength::heading_name: return 0.6;
    case Strength::name_with_age: return f.dob.isEmpty() ? 0.85 : 0.9;
    }
    return 0.0;
}

std::vector<Found> PageEvidence::people()
{
    labelled_candidates();
    split_name_candidates();
    banner_candidates();
    name_over_dob_candidates();

    // Relatives, contacts and staff are never the patient, unless the page
    // labels them as the patient; staff with a birth-date banner are patients.
    std::vector<Found> kept;
    kept.reserve(found_.size());
    for (Found& f : found_) {
        const bool labelled = f.strength >= Strength::labelled;
        if (mothers_.contains(f.key)) continue;
        if (role_keys_.contains(f.key) && !labelled && !(f.staff && !f.dob.isEmpty())) continue;
        if (f.staff && f.dob.isEmpty() && !labelled) continue;
        kept.push_back(std::move(f));
    }
    // One entry per person, the strongest evidence first.
    std::stable_sort(kept.begin(), kept.end(), [](const Found& a, const Found& b) { return a.strength > b.strength; });
    std::vector<Found> people;
    people.reserve(kept.size());
    QHash<QString, std::size_t> index;  // a list page names thousands
    for (Found& f : kept) {
        const auto same = index.constFind(f.key);
        if (same == index.cend()) {
            index.insert(f.key, people.size());
            people.push_back(std::move(f));
        } else if (Found& p = people[*same]; p.dob.isEmpty() && !f.dob.isEmpty()) {
            p.dob = f.dob;
        }
    }
    // "Seun Balogun" where the banner reads Oluwaseun Adeyemi BALOGUN
    // ("Seun"), with the same date of birth: one person, by the preferred
    // name. The stronger evidence stays, under the legal name.
    const auto first_word = [](const QString& key) { return key.section(u' ', 0, 0); };
    const auto last_word = [](const QString& key) { return key.section(u' ', -1); };
    for (std::size_t a = 0; a < people.size(); ++a) {
        for (std::size_t b = a + 1; b < people.size();) {
            Found& x = people[a];
            const Found& y = people[b];
            const bool same_dob = !x.dob.isEmpty() && x.dob == y.dob && last_word(x.key) == last_word(y.key);
            const bool x_legal = !x.preferred.isEmpty() && first_word(y.key) == first_word(key_of(x.preferred));
            const bool y_legal = !y.preferred.isEmpty() && first_word(x.key) == first_word(key_of(y.preferred));
            if (!same_dob || !(x_legal || y_legal)) {
                ++b;
                continue;
            }
            if (y_legal) {
                x.name = y.name;
                x.key = y.key;
                x.preferred = y.preferred;
            }
            people.erase(people.begin() + static_cast<std::ptrdiff_t>(b));
        }
    }
    if (people.empty() && !people_table_ && row_index_.isEmpty()) {
        heading_candidates();
        for (Found& f : found_)
            if (f.strength == Strength::heading_name && !role_keys_.contains(f.key)) people.push_back(f);
    }

    return people;
}

PatientContext PageEvidence::read()
{
    const std::vector<Found> people = this->people();
    PatientContext rec;
    for (const Found& f : people) rec.candidates.push_back({f.name, f.dob, source_of(f.strength)});
    std::vector<const Found*> open;
    for (const Found& f : people)
        if (f.strength == Strength::open_record) open.push_back(&f);
    const Found* chosen = nullptr;
    if (open.size() == 1) {
        chosen = open.front();
    } else if (people.size() == 1) {
        chosen = &people.front();
    } else if (people.size() > 1) {
        QStringList names;
        for (const Found& f : people) names.append(f.name);
        // A few people, each named as the patient, are offered to choose
        // from, never chosen; more are a list to open a record from.
        if (people.size() > MAX_OFFERED) rec.candidates.clear();
        rec.note(NoteKind::why_no_name, QString::fromLatin1(SEVERAL_NOTE) + QStringLiteral(" (%1): open one patient's record, or type "
                                                                            "the details")
                                                                 .arg(names.join(QStringLiteral(", "))));
        return rec;
    }
    if (!chosen) {
        if (people_table_ || !row_index_.isEmpty())
            rec.note(NoteKind::why_no_name, QString::fromLatin1(LIST_NOTE));
        else
            rec.note(NoteKind::info, QStringLiteral("no patient-shaped text found"));
        return rec;
    }
    Found f = *chosen;
    find_identifier(f);
    rec.name = f.name;
    rec.dob = f.dob;
    rec.identifier = f.identifier;
    rec.identifier_kind = f.identifier_kind;
    rec.confidence = confidence_of(f);
    if (!f.notes.isEmpty()) rec.confidence = std::min(rec.confidence, 0.8);
    // One of the two is wrong, and the page does not say which: the name is
    // offered, never taken as it stands.
    if (f.age_conflict) rec.confidence = std::min(rec.confidence, NOT_USABLE_CONFIDENCE);
    if (f.one_name) {
        rec.confidence = std::min(rec.confidence, 0.8);
        rec.note(NoteKind::warning, QStringLiteral("the banner gives one name only: check that it is the patient's whole name"));
    }
    // A date whose day and month could be either way round, read month first
    // because the page writes its dates so.
    if (const QDate d = parse_dmy(f.dob); month_first_ && d.isValid() && d.day() <= 12 && d.day() != d.month()) {
        rec.confidence = std::min(rec.confidence, 0.8);
        rec.note(NoteKind::warning, QStringLiteral("this page writes dates month first, so the date of birth was read as %1: "
                                        "check it")
                             .arg(f.dob));
    }
    rec.source = source_of(f.strength);
    rec.patient_open = true;
    for (const QString& n : f.notes) rec.note(NoteKind::warning, n);
    if (const QString why = not_opened(f); !why.isEmpty()) {
        rec.confidence = std::min(rec.confidence, NOT_USABLE_CONFIDENCE);
        rec.patient_open = false;
        rec.note(NoteKind::warning, why);
    }
    if (f.strength == Strength::heading_name)
        rec.note(NoteKind::warning, QStringLiteral("the name stands alone under a heading: check that it is the patient's"));
    return rec;
}

// Lower case, accents folded, one blank between words: for comparing a phrase with a line.
QString comparable(const QString& text) { return split_ws(lower(without_accents(text))).join(u' '); }

NamedOnPage PageEvidence::how_named(const QString& name)
{
    const QString key = key_of(name);
    const std::vector<Found> found = people();
    if (std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.key == key; }))
        return NamedOnPage::as_patient;
    // The phrase as a line or a cell of its own, with no date beside or below
    // it as a banner would have, and not weighed as a patient above: a
    // heading, a tab or a menu item.
    const QString phrase = comparable(name);
    const auto undated = [&](qsizetype i) {
        return !has_digit(lines_[static_cast<std::size_t>(i)].text) &&
               (i + 1 >= static_cast<qsizetype>(lines_.size()) || dates_in(lines_[static_cast<std::size_t>(i + 1)].text, today_).empty());
    };
    bool listed = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        const bool row = row_index_.contains(i) || line.table_row;
        for (const Segment& s : line.segs) {
            if (row) {
                if (const auto& p = person(s.label.isEmpty() ? s.text : s.value); p && key_of(p->name) == key) listed = true;
            } else if (s.label.isEmpty() && comparable(s.text) == phrase && !line.role && undated(i)) {
                return NamedOnPage::as_a_heading;
            }
        }
    }
    return listed ? NamedOnPage::in_a_list : NamedOnPage::not_named;
}

}  // namespace

NamedOnPage how_page_names(const QString& text, const QString& name, const Today& today)
{
    if (text.isEmpty() || name.isEmpty()) return NamedOnPage::not_named;
    return PageEvidence(text, today).how_named(name);
}

QString dob_for_name(const QString& text, const QString& name, const Today& today)
{
    if (text.isEmpty() || name.isEmpty()) return {};
    const QString key = key_of(name);
    PageEvidence reader(text, today);
    const std::vector<Found> people = reader.people();
    for (const Found& f : people)
        if (f.key == key) return f.dob;
    // A page that names no one may still label one birth date: the record
    // whose title named the person.
    return people.empty() ? reader.page_dob().first : QString();
}

PatientContext read_page_evidence(const QString& text, const Today& today)
{
    if (text.isEmpty()) {
        PatientContext rec;
        rec.note(NoteKind::info, QStringLiteral("empty text"));
        return rec;
    }
    PatientContext rec = PageEvidence(text, today).read();
    rec.raw = cp_left(text, RAW_CHARS);
    rec.full_text = cp_left(text, FULL_TEXT_CHARS);
    return rec;
}

}  // namespace kestrova::cloud_context
