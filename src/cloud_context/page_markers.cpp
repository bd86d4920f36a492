// Ages, sex markers and dates as a banner shows them beside a name.
#include "page_lines.h"

#include "dates.h"
#include "labelled_fields.h"
#include "text.h"

#include <algorithm>

namespace kestrova::cloud_context::page {

// The digits may not follow a digit, slash, dot or colon in the year, month and day patterns, so
// the 5 of "3.5 years" is not read as an age.
std::optional<ShownAge> age_in(const QString& text)
{
    static const auto RE_YEARS = unicode_re(R"((?<![\d/.:])(\d{1,3})\s*(?:y|yo|yrs?|years?|ans)(?![\p{L}]))",
                                            QRegularExpression::CaseInsensitiveOption);
    static const auto RE_MONTHS = unicode_re(R"((?<![\d/.:])(\d{1,2})\s*(?:months?|mths?)(?![\p{L}]))",
                                             QRegularExpression::CaseInsensitiveOption);
    static const auto RE_DAYS = unicode_re(R"((?<![\d/.:])(\d{1,3})\s*days?(?![\p{L}]))",
                                           QRegularExpression::CaseInsensitiveOption);
    // The lookahead leaves "age 6 months" to the months pattern, which would otherwise be read
    // here as six years.
    static const auto RE_AGE = unicode_re(R"(\bage\s*:?\s*(\d{1,3})\b(?!\s*(?:months?|mths?|days?|y)))",
                                          QRegularExpression::CaseInsensitiveOption);
    static const auto RE_SEX_AGE =
        unicode_re(R"((?:\b[MFX]\s*/\s*|\b(?:[MFX]|male|female)\s*,\s*)(\d{1,3})\b)", QRegularExpression::CaseInsensitiveOption);
    // Every age has a digit; a digit outside the first plane is a surrogate pair.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() || c.isSurrogate(); }))
        return std::nullopt;
    // The order decides when several patterns fit: "2 years 3 months" is two years, and the months
    // are ignored.
    for (const auto& [re, unit] : {std::pair{&RE_YEARS, 'y'}, std::pair{&RE_AGE, 'y'}, std::pair{&RE_SEX_AGE, 'y'},
                                   std::pair{&RE_MONTHS, 'm'}, std::pair{&RE_DAYS, 'd'}}) {
        if (const auto m = re->match(text); m.hasMatch()) return ShownAge{m.captured(1).toInt(), unit};
    }
    return std::nullopt;
}

bool age_agrees(const QString& dob, const ShownAge& age, const QDate& today)
{
    const QDate born = parse_dmy(dob);
    if (!born.isValid()) return false;
    int months = (today.year() - born.year()) * 12 + today.month() - born.month();
    // A month counts once its day is reached: born 20/05/2020, on 10/06/2024, gives 49 months less
    // one, 48, which is 4 years.
    if (today.day() < born.day()) --months;
    switch (age.unit) {
    case 'y': return months / 12 == age.value;
    // Months and days may differ by one either way, while years must match exactly.
    case 'm': return std::abs(months - age.value) <= 1;
    default: return std::abs(born.daysTo(today) - age.value) <= 1;
    }
}

bool sex_marker_of(const Line& line)
{
    for (const Segment& s : line.segs) {
        const QString n = norm_label(s.text);
        // A sex word must fill the cell, or the cell must carry a sex or gender label with a value
        // after it.
        if (sex_words().contains(n) || ((s.label == u"sex" || s.label == u"gender") && !s.value.isEmpty())) return true;
        static const auto RE_SEX_PAREN = unicode_re(R"(\((?:M|F|X|Male|Female)[,)])");
        if (s.text.contains(u'(') && s.text.contains(RE_SEX_PAREN)) return true;
    }
    static const auto RE_SEX_SLASH = unicode_re(R"(\b[MFX]\s*/\s*\d{1,3}\b)");
    return line.text.contains(u'/') && line.text.contains(RE_SEX_SLASH);
}

bool sex_marker(const Line& line)
{
    // The answer is kept on the line even though it is const, so the line's text and cells must
    // not change after the first call.
    if (!line.sex_memo) line.sex_memo = sex_marker_of(line);
    return *line.sex_memo;
}

// A bare number beside a sex marker is an age: "QUINLAN, Siobhan  F  62  05/09/1963".
std::optional<ShownAge> line_age_of(const Line& line)
{
    // An age written as one goes before any bare number, and a bare number counts only with a sex
    // marker on the line.
    if (auto a = age_in(line.text)) return a;
    if (!sex_marker(line)) return std::nullopt;
    static const QRegularExpression RE_NUMBER(QStringLiteral("^\\d{1,3}$"));
    // The number must fill its cell, so in the example above 62 is taken and the date is not.
    for (const Segment& s : line.segs)
        if (RE_NUMBER.match(s.text).hasMatch()) return ShownAge{s.text.toInt(), 'y'};
    return std::nullopt;
}

std::optional<ShownAge> line_age(const Line& line)
{
    // The outer optional tells whether the line was asked, the inner one whether it has an age; a
    // line without one is therefore not searched again.
    if (!line.age_memo) line.age_memo = has_digit(line.text) ? line_age_of(line) : std::nullopt;
    return *line.age_memo;
}

// Cells from `from` on are only sex, age and record-number cells.
bool only_markers(const Line& line, std::size_t from)
{
    // When `from` is past the last cell the loop does not run and the answer is true.
    for (std::size_t k = from; k < line.segs.size(); ++k) {
        const Segment& c = line.segs[k];
        const QStringList w = split_ws(c.text);
        // A record number is known by the cell's first word or by its label; the number itself is
        // not checked.
        const bool id = !w.isEmpty() && (id_set().contains(norm_label(w.front())) || id_set().contains(c.label));
        // Title cells, the two sex symbols and a quoted preferred name pass as markers too.
        if (!sex_words().contains(norm_label(c.text)) && !age_in(c.text) && !id && c.text != u"\u2640" &&
            c.text != u"\u2642" && !personal_titles().contains(norm_label(c.text)) && !nickname(c.text))
            return false;
    }
    return true;
}

// "July 21, 1949" as "21 July 1949", the order the date rules read.
QString day_first(const QString& text, const QDate& today)
{
    static const auto RE_MONTH_FIRST = unicode_re(
        R"(\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)([a-z]*)\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})\b)",
        QRegularExpression::CaseInsensitiveOption);
    static const auto RE_ORDINAL = unicode_re(R"(\b(\d{1,2})(?:st|nd|rd|th)\b)", QRegularExpression::CaseInsensitiveOption);
    // "14-Feb-38": a two-digit year after a month name, in the date rules' century.
    static const auto RE_SHORT_YEAR = unicode_re(
        R"(\b(\d{1,2})[\-\s]+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)[a-z]*\.?[\-\s]+(\d{2})\b(?![/.\-]\d))",
        QRegularExpression::CaseInsensitiveOption);
    if (!has_digit(text)) return text;
    QString out = text;
    out.replace(RE_MONTH_FIRST, QStringLiteral("\\3 \\1\\2 \\4"));
    // Ordinals go before the short-year search, whose pattern needs the bare day: "3rd Mar 49"
    // becomes "3 Mar 49" first.
    out.replace(RE_ORDINAL, QStringLiteral("\\1"));
    // Only the first short-year date in the text is rewritten.
    if (const auto m = RE_SHORT_YEAR.match(out); m.hasMatch()) {
        const int yy = m.captured(3).toInt();
        const int this_yy = today.year() % 100;
        // With today in 2025, 25 becomes 2025 and 26 becomes 1926, so "14-Feb-38" comes out as "14
        // Feb 1938".
        const int year = (yy <= this_yy ? 2000 : 1900) + yy;
        out.replace(m.capturedStart(), m.capturedLength(),
                    m.captured(1) + u' ' + m.captured(2) + u' ' + QString::number(year));
    }
    return out;
}

}  // namespace kestrova::cloud_context::page
