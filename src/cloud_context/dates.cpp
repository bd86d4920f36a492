#include "dates.h"

#include "text.h"

#include <QHash>
#include <QSet>

namespace kestrova::context {

const QRegularExpression& re_ymd()
{
    static const auto re = unicode_re(R"(\b(\d{4})[/\-.](\d{1,2})[/\-.](\d{1,2})\b)");
    return re;
}
const QRegularExpression& re_dmy()
{
    static const auto re = unicode_re(R"(\b(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{2,4})\b)");
    return re;
}
const QRegularExpression& re_dmony()
{
    static const auto re = unicode_re(R"(\b(\d{1,2})[\s\-/.]([A-Za-z]{3,9})[\s\-/.](\d{4})\b)");
    return re;
}
const QRegularExpression& re_dob_worded()
{
    static const auto re = unicode_re(
        R"((?:\bD\.?\s?O\.?\s?B\.?(?![A-Za-z])|\bdate\s+of\s+birth\b|\bbirth\s*date\b|\bborn\b))",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression& re_dob_label()
{
    static const auto re = unicode_re(R"(D\.?O\.?B\.?\s*[:\-]?\s*)", QRegularExpression::CaseInsensitiveOption);
    return re;
}

namespace {

bool date_separator(QChar c) { return c == u'/' || c == u'-' || c == u'.'; }

// Cheap tests that a text can hold a date of a shape at all; most lines fail
// them, which spares the pattern search.
bool may_hold_ymd(const QString& t)
{
    int digits = 0;
    for (QChar c : t) {
        if (c.isDigit()) {
            ++digits;
        } else {
            if (digits >= 4 && date_separator(c)) return true;
            digits = 0;
        }
    }
    return false;
}
bool may_hold_dmy(const QString& t)
{
    for (qsizetype i = 1; i + 1 < t.size(); ++i)
        if (date_separator(t[i]) && t[i - 1].isDigit() && t[i + 1].isDigit()) return true;
    return false;
}
bool may_hold_dmony(const QString& t)
{
    for (qsizetype i = 1; i + 1 < t.size(); ++i)
        if ((date_separator(t[i]) || t[i].isSpace()) && t[i - 1].isDigit() && t[i + 1].isLetter()) return true;
    return false;
}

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
    if (day < 0 || month < 0 || year < 0) return {};
    const int this_year = today.year();
    if (year < 100) year += (year <= this_year % 100) ? 2000 : 1900;
    if (year < 1900 || year > this_year) return {};
    if (month < 1 || month > 12 || day < 1 || day > 31) return {};
    const QDate d(year, month, day);
    if (!d.isValid() || d > today) return {};
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

using Reader = QString (*)(const QRegularExpressionMatch&, const QDate&);

QString read_ymd(const QRegularExpressionMatch& m, const QDate& today)
{
    return checked_date(digits_value(m.capturedView(3)), digits_value(m.capturedView(2)),
                        digits_value(m.capturedView(1)), today);
}
QString read_dmy(const QRegularExpressionMatch& m, const QDate& today)
{
    return checked_date(digits_value(m.capturedView(1)), digits_value(m.capturedView(2)),
                        digits_value(m.capturedView(3)), today);
}
QString read_dmony(const QRegularExpressionMatch& m, const QDate& today)
{
    const int month = month_number(m.captured(2));
    if (month == 0) return {};
    return checked_date(digits_value(m.capturedView(1)), month, digits_value(m.capturedView(3)), today);
}

struct Shape {
    const QRegularExpression& (*re)();
    Reader read;
    bool (*may_hold)(const QString&);
};
const Shape SHAPES[] = {{re_ymd, read_ymd, may_hold_ymd}, {re_dmy, read_dmy, may_hold_dmy},
                        {re_dmony, read_dmony, may_hold_dmony}};

}  // namespace

QDate parse_dmy(const QString& dob)
{
    static const auto re = unicode_re(R"(^(\d{1,2})/(\d{1,2})/(\d{4})$)");
    const auto m = re.match(dob);
    if (!m.hasMatch()) return {};
    return QDate(digits_value(m.capturedView(3)), digits_value(m.capturedView(2)), digits_value(m.capturedView(1)));
}

QString blank_out_dates(const QString& text)
{
    QString s = text;
    if (may_hold_dmy(s)) s = blank_out(s, re_dmy());
    if (may_hold_ymd(s)) s = blank_out(s, re_ymd());
    if (may_hold_dmony(s)) s = blank_out(s, re_dmony());
    return s;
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

QString normalise_dob(const QString& text, const Today& today)
{
    // Every date shape starts with a digit; most lines have none.
    if (text.isEmpty() || !has_digit(text)) return {};
    const QDate now = today.date();
    for (const Shape& shape : SHAPES) {
        if (!shape.may_hold(text)) continue;
        auto it = shape.re().globalMatch(text);
        while (it.hasNext()) {
            QString d = shape.read(it.next(), now);
            if (!d.isEmpty()) return d;
        }
    }
    return {};
}

bool dob_is_labelled(const QString& text) { return re_dob_worded().match(text).hasMatch(); }

bool plausible_unlabelled_dob(const QString& dob, const Today& today)
{
    if (dob.isEmpty()) return false;
    const QDate d = parse_dmy(dob);
    if (!d.isValid()) return false;
    return d.daysTo(today.date()) >= UNLABELLED_DOB_MIN_AGE_DAYS;
}

QString earliest_dob(const QString& text, const Today& today)
{
    if (!has_digit(text)) return {};
    const QDate now = today.date();
    QDate best;
    QString best_text;
    for (const Shape& shape : SHAPES) {
        if (!shape.may_hold(text)) continue;
        auto it = shape.re().globalMatch(text);
        while (it.hasNext()) {
            // Reading the match with its own shape gives what normalising the
            // matched piece alone gives: no other shape fits inside a match.
            const QString d = shape.read(it.next(), now);
            if (d.isEmpty() || !plausible_unlabelled_dob(d, today)) continue;
            const QDate date = parse_dmy(d);
            if (!best.isValid() || date < best) {
                best = date;
                best_text = d;
            }
        }
    }
    return best_text;
}

QString labelled_page_dob(const QString& text, const Today& today)
{
    for (const QString& segment : split_segments(text)) {
        if (!dob_is_labelled(segment)) continue;
        QString d = normalise_dob(segment, today);
        if (!d.isEmpty()) return d;
    }
    return {};
}

QString page_dob(const QString& text, const Today& today)
{
    QString d = labelled_page_dob(text, today);
    return d.isEmpty() ? earliest_dob(text, today) : d;
}

QStringList comparison_words(const QString& text)
{
    const QString low = lower(text);
    QStringList words;
    QString current;
    for (QChar c : low) {
        if ((c >= u'a' && c <= u'z') || c == u'\'') {
            current += c;
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty()) words.append(current);
    return words;
}

namespace {
QStringList name_words(const QString& name)
{
    QStringList kept;
    for (const QString& w : comparison_words(name))
        if (w.size() >= 2) kept.append(w);
    return kept;
}

bool all_in(const QStringList& needles, const QStringList& hay_words)
{
    if (needles.isEmpty()) return false;
    const QSet<QString> hay(hay_words.begin(), hay_words.end());
    for (const QString& w : needles)
        if (!hay.contains(w)) return false;
    return true;
}
}  // namespace

bool name_in_text(const QString& name, const QString& text)
{
    if (name.isEmpty() || text.isEmpty()) return false;
    return all_in(name_words(name), comparison_words(text));
}

QString dob_near_name(const QString& text, const QString& name, const Today& today)
{
    if (text.isEmpty() || name.isEmpty()) return {};
    const QStringList lines = split_lines(text);
    const QStringList wanted = name_words(name);
    if (wanted.isEmpty()) return {};
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!all_in(wanted, comparison_words(lines[i]))) continue;
        QDate earliest;
        QString earliest_text;
        for (qsizetype j : {i, i + 1, i + 2, i + 3, i - 1}) {
            if (j < 0 || j >= n) continue;
            const QString d = normalise_dob(lines[j], today);
            if (d.isEmpty()) continue;
            if (dob_is_labelled(lines[j])) return d;
            if (plausible_unlabelled_dob(d, today)) {
                const QDate date = parse_dmy(d);
                if (!earliest.isValid() || date < earliest) {
                    earliest = date;
                    earliest_text = d;
                }
            }
        }
        if (!earliest_text.isEmpty()) return earliest_text;
    }
    return {};
}

}  // namespace kestrova::context
