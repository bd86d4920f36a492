// How a page writes its dates: month first or day first, months in other
// languages, read in one order.
#include "dates.h"

#include "text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace kestrova::cloud_context {

bool writes_month_first(const QString& text)
{
    if (!has_digit(text)) return false;
    // The day-month-year scanner reads both orders: a first field over 12
    // proves day first, a second over 12 month first. Only a real year
    // proves either, and only a reading that is a real date: "4.23.1107" is
    // a version, "1.15.26" may be one.
    const int this_year = QDate::currentDate().year();
    bool month_first = false, day_first = false;
    for (const DateMatch& m : find_dates(text, DateShape::Dmy)) {
        if (m.g3.size() != 4) continue;
        const int a = digits_value(m.g1), b = digits_value(m.g2), y = digits_value(m.g3);
        if (y < 1900 || y > this_year + 1) continue;
        if (a > 12 && b <= 12 && QDate(y, b, a).isValid()) day_first = true;
        if (b > 12 && a <= 12 && QDate(y, a, b).isValid()) month_first = true;
    }
    return month_first && !day_first;
}

QString with_day_and_month_swapped(const QString& text)
{
    const std::vector<DateMatch> found = find_dates(text, DateShape::Dmy);
    if (found.empty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    const QChar* base = text.constData();
    for (const DateMatch& m : found) {
        const qsizetype a = m.g1.data() - base, b = m.g2.data() - base;
        out += QStringView(text).sliced(at, a - at);
        out += m.g2;
        out += QStringView(text).sliced(a + m.g1.size(), b - a - m.g1.size());  // the separator
        out += m.g1;
        at = b + m.g2.size();
    }
    out += QStringView(text).sliced(at);
    return out;
}

QString in_day_first_order(const QString& text)
{
    return writes_month_first(text) ? with_day_and_month_swapped(text) : text;
}

QString in_english_months(const QString& text)
{
    // Keyed by the month word's ASCII letters, at most four, accents left out.
    static const QHash<QString, QString> ENGLISH = {
        {"janv", "Jan"}, {"fvri", "Feb"}, {"fvr", "Feb"}, {"fevr", "Feb"}, {"mars", "Mar"}, {"avr", "Apr"},
        {"avri", "Apr"}, {"mai", "May"}, {"juin", "Jun"}, {"juil", "Jul"}, {"aot", "Aug"}, {"aout", "Aug"},
        {"sept", "Sep"}, {"octo", "Oct"}, {"nove", "Nov"}, {"dcem", "Dec"}, {"dece", "Dec"},
        {"iona", "Jan"}, {"chwe", "Feb"}, {"mawr", "Mar"}, {"ebri", "Apr"}, {"mehe", "Jun"}, {"gorf", "Jul"},
        {"awst", "Aug"}, {"medi", "Sep"}, {"hydr", "Oct"}, {"tach", "Nov"}, {"rhag", "Dec"}};
    // The whole words each key stands for; a key alone ("sept" of
    // "septembre") must not pass for an English word that starts the same.
    static const QSet<QString> WORDS = {
        "janvier", "janv", QString::fromUtf8("f\xC3\xA9vrier"), "fevrier", QString::fromUtf8("f\xC3\xA9vr"), "fevr",
        "mars", "avril", "avr", "mai", "juin", "juillet", "juil", QString::fromUtf8("ao\xC3\xBBt"), "aout",
        "septembre", "octobre", "novembre", QString::fromUtf8("d\xC3\xA9" "cembre"), "decembre", "ionawr",
        "chwefror", "mawrth", "ebrill", "mehefin", "gorffennaf", "awst", "medi", "hydref", "tachwedd", "rhagfyr"};
    if (!has_digit(text)) return text;
    const qsizetype n = text.size();
    const auto is_sep = [](QChar c) { return c.isSpace() || c == u'-' || c == u'/' || c == u'.'; };
    QString out;
    qsizetype at = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A day: one or two ASCII digits at the start of a number.
        if (text[i] < u'0' || text[i] > u'9' || (i > 0 && text[i - 1].isDigit())) continue;
        qsizetype j = i;
        while (j < n && j - i < 3 && text[j] >= u'0' && text[j] <= u'9') ++j;
        if (j - i > 2) continue;
        const qsizetype day_end = j;
        if (j + 1 < n && text[j] == u'e' && text[j + 1] == u'r') j += 2;  // "1er"
        qsizetype k = j;
        while (k < n && is_sep(text[k])) ++k;
        if (k == j) continue;
        const qsizetype word = k;
        while (k < n && text[k].isLetter() && k - word <= 12) ++k;
        if (k == word) continue;
        const QString month = text.mid(word, k - word).toLower();
        if (!WORDS.contains(month)) continue;
        if (k < n && text[k] == u'.') ++k;
        qsizetype y = k;
        while (y < n && is_sep(text[y])) ++y;
        if (y == k) continue;
        qsizetype e = y;
        while (e < n && text[e] >= u'0' && text[e] <= u'9') ++e;
        if (e - y != 4 || (e < n && text[e].isDigit())) continue;
        QString key;
        for (QChar c : month)
            if (c >= u'a' && c <= u'z' && key.size() < 4) key += c;
        const auto english = ENGLISH.constFind(key);
        if (english == ENGLISH.cend()) continue;
        out += QStringView(text).sliced(at, i - at);
        out += QStringView(text).sliced(i, day_end - i);
        out += u' ';
        out += *english;
        out += u' ';
        out += QStringView(text).sliced(y, 4);
        at = e;
        i = e - 1;
    }
    if (at == 0) return text;
    out += QStringView(text).sliced(at);
    return out;
}

}  // namespace kestrova::cloud_context
