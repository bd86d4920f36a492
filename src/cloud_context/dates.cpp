#include "dates.h"

#include "text.h"

#include <QHash>

#include <algorithm>
#include <QSet>

#include <optional>

namespace kestrova::cloud_context {

// Decides whether text carries a birth-date label. The short form needs a word boundary before it
// and no ASCII letter after it, so "DOB12/03/1950" counts as labelled and "Dobson" does not.
const QRegularExpression& re_dob_worded()
{
    static const auto re = unicode_re(
        R"((?:\bD\.?\s?O\.?\s?B\.?(?![A-Za-z])|\bdate\s+of\s+birth\b|\bbirth\s*date\b|\bborn\b))",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
// Used for removing the label rather than testing for it, so it also takes the colon or dash and
// the spaces that follow: all of "DOB: " goes, and the date behind it stays.
const QRegularExpression& re_dob_label()
{
    static const auto re = unicode_re(R"(D\.?O\.?B\.?\s*[:\-]?\s*)", QRegularExpression::CaseInsensitiveOption);
    return re;
}

namespace {

bool word_cp(char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); }
bool sep_cp(char32_t c) { return c == U'/' || c == U'-' || c == U'.'; }
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The run of characters passing `pred` at i: its end and its length in code points.
template <class Pred>
qsizetype run_end(QStringView t, qsizetype i, Pred pred, int& count)
{
    count = 0;
    while (i < t.size()) {
        const CodePoint p = cp_at(t, i);
        if (!pred(p.c)) break;
        // The index moves in UTF-16 units while count moves in code points; the two differ for
        // characters outside the basic plane, and the length rules are about characters.
        i += p.units;
        ++count;
    }
    return i;
}

// The pattern's match starting at the digit at i, if any. Each quantified
// part is followed by something its own characters can never be (a
// separator after digits, a separator after letters, a non-word character
// after the last digits), so a match takes every part's whole run, and the
// run's length alone decides.
std::optional<DateMatch> date_at(QStringView t, qsizetype i, DateShape shape)
{
    const auto digit = [](char32_t c) { return QChar::isDigit(c); };
    const qsizetype n = t.size();
    DateMatch m;
    m.start = i;
    int count = 0;
    qsizetype j = run_end(t, i, digit, count);
    // count is at least 1 here because find_dates calls this only at a digit. A year-first date
    // needs exactly four digits; the other shapes take a day of one or two.
    if (shape == DateShape::Ymd ? count != 4 : count > 2) return std::nullopt;
    m.g1 = t.sliced(i, j - i);

    // Takes exactly one separator, and a blank only when the month is a word. The two separators
    // of a date are not compared, so "12-03/1950" passes, while "12  Feb 1950" with two blanks
    // does not.
    const auto take_sep = [&](bool space_too) {
        if (j >= n) return false;
        const CodePoint p = cp_at(t, j);
        if (!sep_cp(p.c) && !(space_too && is_space(p.c))) return false;
        j += p.units;
        return true;
    };
    const bool dmony = shape == DateShape::Dmony;
    if (!take_sep(dmony)) return std::nullopt;

    qsizetype k = j;
    if (dmony) {
        j = run_end(t, k, ascii_letter, count);
        // Three to nine letters spans "may" to "september". Any such word passes here;
        // month_number decides later whether it is a month.
        if (count < 3 || count > 9) return std::nullopt;
    } else {
        j = run_end(t, k, digit, count);
        if (count < 1 || count > 2) return std::nullopt;
    }
    m.g2 = t.sliced(k, j - k);
    if (!take_sep(dmony)) return std::nullopt;

    k = j;
    j = run_end(t, k, digit, count);
    // A day-first year may have two to four digits. A three-digit one still matches as a shape and
    // is turned away later by the 1900 limit in checked_date.
    const bool fits = shape == DateShape::Ymd ? (count >= 1 && count <= 2)
                      : shape == DateShape::Dmy ? (count >= 2 && count <= 4)
                                                : count == 4;
    if (!fits || (j < n && word_cp(cp_at(t, j).c))) return std::nullopt;
    m.g3 = t.sliced(k, j - k);
    m.end = j;
    return m;
}

}  // namespace

std::vector<DateMatch> find_dates(QStringView t, DateShape shape)
{
    std::vector<DateMatch> out;
    qsizetype i = 0;
    while (i < t.size()) {
        // ASCII other than digits is most of any page: skip it cheaply.
        if (const char16_t u = t[i].unicode(); u < 128 && (u < u'0' || u > u'9')) {
            ++i;
            continue;
        }
        const CodePoint p = cp_at(t, i);
        // Every shape starts with a digit at a word boundary.
        if (QChar::isDigit(p.c) && (i == 0 || !word_cp(cp_before(t, i)))) {
            if (auto m = date_at(t, i, shape)) {
                out.push_back(*m);
                // Going on from the end of the match keeps matches of one shape from overlapping,
                // which the functions that copy the text between matches rely on.
                i = m->end;
                continue;
            }
        }
        // After a failed start the rest of the same number is not tried, because its digits no
        // longer stand at a word boundary. So the day-first scan finds nothing in "2024/12/03",
        // instead of reading "24/12/03" out of it.
        i += p.units;
    }
    return out;
}

namespace {

// Only the start of the word counts: "september" is found by "sept", "june" by "jun". 0 means no
// month.
int month_number(const QString& word)
{
    static const QHash<QString, int> MONTHS = {
        {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"may", 5}, {"jun", 6}, {"jul", 7},
        {"aug", 8}, {"sep", 9}, {"sept", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12},
    };
    const QString w = lower(word);
    if (auto it = MONTHS.find(w.left(4)); it != MONTHS.end()) return *it;
    if (auto it = MONTHS.find(w.left(3)); it != MONTHS.end()) return *it;
    return 0;
}

// The date check: two-digit years, 1900..this year, a real date, not after today.
QString checked_date(int day, int month, int year, const QDate& today)
{
    // Negative fields must go before the century is added: a year of -1 is below 100 and would
    // otherwise become 1999.
    if (day < 0 || month < 0 || year < 0) return {};
    const int this_year = today.year();
    // The pivot is the current year. In 2026, "26" becomes 2026 and "27" becomes 1927. A two-digit
    // date later in the current year is not moved back a century; it fails the test against today
    // below.
    if (year < 100) year += (year <= this_year % 100) ? 2000 : 1900;
    if (year < 1900 || year > this_year) return {};
    if (month < 1 || month > 12 || day < 1 || day > 31) return {};
    const QDate d(year, month, day);
    // QDate knows the month lengths and leap years, so 31/02/1950 is refused here although both
    // fields passed their ranges.
    if (!d.isValid() || d > today) return {};
    // dd/MM/yyyy, written by hand: the locale machinery is slow here.
    const char16_t out[10] = {char16_t(u'0' + day / 10), char16_t(u'0' + day % 10), u'/',
                              char16_t(u'0' + month / 10), char16_t(u'0' + month % 10), u'/',
                              char16_t(u'0' + year / 1000), char16_t(u'0' + year / 100 % 10),
                              char16_t(u'0' + year / 10 % 10), char16_t(u'0' + year % 10)};
    // QString copies the ten characters, so the local array may go. Each division above gives a
    // single digit only because the checks have bounded day, month and year.
    return QString(reinterpret_cast<const QChar*>(out), 10);
}

QString read_date(const DateMatch& m, DateShape shape, const QDate& today)
{
    switch (shape) {
    case DateShape::Ymd:
        return checked_date(digits_value(m.g3), digits_value(m.g2), digits_value(m.g1), today);
    case DateShape::Dmy:
        return checked_date(digits_value(m.g1), digits_value(m.g2), digits_value(m.g3), today);
    case DateShape::Dmony: {
        const int month = month_number(m.g2.toString());
        // The shape accepts any short word between the numbers, so "12 beds 1950" gets this far
        // and stops here.
        if (month == 0) return {};
        return checked_date(digits_value(m.g1), month, digits_value(m.g3), today);
    }
    }
    return {};
}

// Replaces every match of the shape by one blank.
QString blank_out_shape(const QString& text, DateShape shape)
{
    // The shape alone decides, not whether the date is real: "99/99/99" is blanked as well.
    const auto matches = find_dates(text, shape);
    if (matches.empty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const DateMatch& m : matches) {
        out += QStringView(text).sliced(at, m.start - at);
        out += u' ';
        at = m.end;
    }
    out += QStringView(text).sliced(at);
    return out;
}

// The order matters to callers that stop at the first readable date: a year-first date is
// preferred over the others wherever it stands in the text.
constexpr DateShape SHAPES[] = {DateShape::Ymd, DateShape::Dmy, DateShape::Dmony};

}  // namespace

// Checks the form and leaves the calendar to QDate: no 1900 limit and no comparison with today.
// The result can be invalid, so callers test isValid() or pass only text that checked_date
// produced.
QDate parse_dmy(const QString& dob)
{
    // The common case, our own dd/mm/yyyy (ASCII digits), without the pattern.
    if (const qsizetype n = dob.size(); n >= 8 && n <= 10) {
        const QStringView v(dob);
        // With fewer than two slashes s2 is -1, which makes the middle field's length negative, so
        // the length test below fails and the pattern decides.
        const qsizetype s1 = v.indexOf(u'/'), s2 = s1 < 0 ? -1 : v.indexOf(u'/', s1 + 1);
        const auto ascii_digits = [](QStringView p) {
            for (QChar c : p)
                if (c < u'0' || c > u'9') return false;
            return true;
        };
        if (s1 >= 1 && s1 <= 2 && s2 - s1 - 1 >= 1 && s2 - s1 - 1 <= 2 && n - s2 - 1 == 4) {
            const QStringView d = v.first(s1), m = v.sliced(s1 + 1, s2 - s1 - 1), y = v.sliced(s2 + 1);
            if (ascii_digits(d) && ascii_digits(m) && ascii_digits(y))
                return QDate(digits_value(y), digits_value(m), digits_value(d));
        }
    }
    static const auto re = unicode_re(R"(^(\d{1,2})/(\d{1,2})/(\d{4})$)");
    const auto m = re.match(dob);
    if (!m.hasMatch()) return {};
    return QDate(digits_value(m.capturedView(3)), digits_value(m.capturedView(2)), digits_value(m.capturedView(1)));
}

QString blank_out_dates(const QString& text)
{
    QString s = blank_out_shape(text, DateShape::Dmy);
    s = blank_out_shape(s, DateShape::Ymd);
    return blank_out_shape(s, DateShape::Dmony);
}

QString blank_out_dob_labels(const QString& text)
{
    // The short label needs a "b" somewhere.
    if (!text.contains(u'b', Qt::CaseInsensitive)) return text;
    return blank_out(text, re_dob_label());
}

bool has_digit(const QString& text)
{
    for (QChar c : text)
        if (c.isDigit()) return true;
    return false;
}

// Gives the first readable date in the order of SHAPES, not of the text: "12/03/1950, seen
// 2024-01-05" yields 05/01/2024. Matches that are not real dates are passed over.
QString normalise_dob(const QString& text, const Today& today)
{
    // Every date shape starts with a digit; most lines have none.
    if (text.isEmpty() || !has_digit(text)) return {};
    const QDate now = today.date();
    for (const DateShape shape : SHAPES)
        for (const DateMatch& m : find_dates(text, shape))
            if (QString d = read_date(m, shape, now); !d.isEmpty()) return d;
    return {};
}

std::optional<QString> read_typed_dob(const QString& text, const Today& today)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return QString();
    const QDate now = today.date();
    for (const DateShape shape : SHAPES) {
        for (const DateMatch& m : find_dates(typed, shape)) {
            // The whole entry must be the date: "12/03/1950 x" is a typing slip.
            if (m.start != 0 || m.end != typed.size()) continue;
            const QString d = read_date(m, shape, now);
            if (!d.isEmpty() && parse_dmy(d) <= now) return d;
        }
    }
    // Distinct from the empty string returned for a blank entry, so the caller can tell a typing
    // slip from a field left empty.
    return std::nullopt;
}

std::vector<FoundDate> dates_in(const QString& text, const Today& today)
{
    std::vector<FoundDate> out;
    if (!has_digit(text)) return out;
    const QDate now = today.date();
    for (const DateShape shape : SHAPES)
        for (const DateMatch& m : find_dates(text, shape))
            if (QString d = read_date(m, shape, now); !d.isEmpty()) {
                // A shape's match never lies inside another's: keep the first.
                const bool overlaps = std::any_of(out.begin(), out.end(), [&](const FoundDate& f) {
                    return m.start < f.end && f.start < m.end;
                });
                if (!overlaps) out.push_back({m.start, m.end, std::move(d)});
            }
    // Dates were collected shape by shape, so in "12 Feb 1950, 2024-01-05" the second was stored
    // first.
    std::sort(out.begin(), out.end(), [](const FoundDate& a, const FoundDate& b) { return a.start < b.start; });
    return out;
}

bool has_date(const QString& text, const Today& today)
{
    if (!has_digit(text)) return false;
    const QDate now = today.date();
    for (const DateShape shape : SHAPES)
        for (const DateMatch& m : find_dates(text, shape))
            if (!read_date(m, shape, now).isEmpty()) return true;
    return false;
}

bool dob_is_labelled(const QString& text) { return re_dob_worded().match(text).hasMatch(); }

QString earliest_dob(const QString& text, const Today& today)
{
    if (!has_digit(text)) return {};
    const QDate now = today.date();
    QDate best;
    QString best_text;
    for (const DateShape shape : SHAPES) {
        for (const DateMatch& m : find_dates(text, shape)) {
            // Reading the match with its own shape gives what normalising the
            // matched piece alone gives: no other shape fits inside a match.
            const QString d = read_date(m, shape, now);
            if (d.isEmpty() || !plausible_unlabelled_dob(d, today)) continue;
            const QDate date = parse_dmy(d);
            // A null QDate sorts before every real one, so without the validity test no date would
            // ever be stored. The comparison is on dates because dd/mm/yyyy text does not sort by
            // time.
            if (!best.isValid() || date < best) {
                best = date;
                best_text = d;
            }
        }
    }
    return best_text;
}

}  // namespace kestrova::cloud_context
