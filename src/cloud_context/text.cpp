/*
 * Trims, splits, measures and case-maps page text, and compiles the patterns run on it. Lengths
 * and cuts step through cp_at, so a surrogate pair counts once, while the white-space scans go
 * unit by unit. Page text is cut in two layers: split_segments keeps empty pieces, and split_lines
 * strips its result and drops the blank ones. Nothing is remembered between calls but a shared
 * clock object and an empty match, both constant.
 */
#include "text.h"

#include "today.h"

namespace kestrova::cloud_context {

const Today& system_today()
{
    static const SystemToday today;
    return today;
}

qsizetype cp_length(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); i += cp_at(s, i).units) ++n;
    return n;
}

QString cp_left(const QString& s, qsizetype n)
{
    // A string never has more code points than units, so one of at most n units is already short
    // enough.
    if (s.size() <= n) return s;
    qsizetype i = 0;
    for (qsizetype taken = 0; i < s.size() && taken < n; ++taken) i += cp_at(s, i).units;
    return s.left(i);
}

QStringView stripped(QStringView s)
{
    // White space is all in the Basic Multilingual Plane, so UTF-16 units suffice.
    qsizetype b = 0, e = s.size();
    while (b < e && is_space(s[b].unicode())) ++b;
    while (e > b && is_space(s[e - 1].unicode())) --e;
    return s.sliced(b, e - b);
}

QString strip(const QString& s)
{
    const QStringView v = stripped(s);
    // Equal sizes mean nothing was trimmed, so the shared string goes back without a copy.
    return v.size() == s.size() ? s : v.toString();
}

QString strip_chars(const QString& s, const QString& chars)
{
    qsizetype b = 0, e = s.size();
    while (b < e && chars.contains(s[b])) ++b;
    while (e > b && chars.contains(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QStringList split_ws(const QString& s)
{
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && is_space(s[i].unicode())) ++i;
        const qsizetype start = i;
        while (i < n && !is_space(s[i].unicode())) ++i;
        // Trailing white space leaves start at n, which would otherwise add an empty last piece.
        if (i > start) out.append(s.mid(start, i - start));
    }
    return out;
}

qsizetype word_count(QStringView s)
{
    qsizetype words = 0;
    bool in_word = false;
    for (QChar c : s) {
        const bool blank = is_space(c.unicode());
        // A word counts at its first unit: "  ab c " gives 2.
        if (!blank && !in_word) ++words;
        in_word = !blank;
    }
    return words;
}

QString lower(const QString& s)
{
    // Most page text is ASCII: lower it without the Unicode tables, and
    // hand back the same (shared) string when nothing changes.
    qsizetype first_upper = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // One unit beyond ASCII hands the whole string to Qt, since Unicode lower-casing needs its
        // tables.
        if (c >= 128) return s.toLower();
        if (first_upper < 0 && c >= u'A' && c <= u'Z') first_upper = i;
    }
    if (first_upper < 0) return s;
    QString out = s;
    QChar* d = out.data();
    // Upper and lower case ASCII letters differ only in bit 0x20: A (0x41) becomes a (0x61).
    for (qsizetype i = first_upper; i < out.size(); ++i)
        if (d[i] >= u'A' && d[i] <= u'Z') d[i] = QChar(d[i].unicode() | 0x20);
    return out;
}

QString capitalize(const QString& s)
{
    if (s.isEmpty()) return s;
    const CodePoint first = cp_at(s, 0);
    const char32_t title = QChar::toTitleCase(first.c);
    return QString::fromUcs4(&title, 1) + s.mid(first.units).toLower();
}

namespace {
template <class Pred>
bool all_code_points(const QString& s, Pred pred)
{
    if (s.isEmpty()) return false;
    for (qsizetype i = 0; i < s.size();) {
        const CodePoint cp = cp_at(s, i);
        if (!pred(cp.c)) return false;
        i += cp.units;
    }
    return true;
}
}  // namespace

bool is_alpha(const QString& s) { return all_code_points(s, [](char32_t c) { return QChar::isLetter(c); }); }

bool is_digits(const QString& s) { return all_code_points(s, [](char32_t c) { return QChar::digitValue(c) >= 0; }); }

int digits_value(QStringView s)
{
    // Nine digits reach at most 999,999,999, which fits an int; a tenth is refused, even with
    // leading zeros. Digits written as surrogate pairs also give -1 here, though is_digits accepts
    // them.
    if (s.isEmpty() || s.size() > 9) return -1;
    int v = 0;
    for (QChar c : s) {
        const int d = c.digitValue();
        if (d < 0) return -1;
        v = v * 10 + d;
    }
    return v;
}

QRegularExpression unicode_re(const char* pattern, QRegularExpression::PatternOptions flags)
{
    QRegularExpression re(QString::fromUtf8(pattern), flags | QRegularExpression::UseUnicodePropertiesOption);
    re.optimize();
    return re;
}

QRegularExpressionMatch match_if(bool ask, const QRegularExpression& re, const QString& text)
{
    static const QRegularExpressionMatch NONE;
    return ask ? re.match(text) : NONE;
}

QString blank_out(const QString& s, const QRegularExpression& re)
{
    QString out = s;
    return out.replace(re, QStringLiteral(" "));
}

QStringList split_segments(const QString& text)
{
    const auto sep = [](QChar c) { return c == u'\r' || c == u'\n' || c == u'|'; };
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // An empty text gives one empty segment, and a closing separator gives an empty last one:
    // "a||b\n" becomes "a", "b", "".
    for (;;) {
        const qsizetype start = i;
        while (i < n && !sep(text[i])) ++i;
        out.append(text.mid(start, i - start));
        if (i == n) return out;
        while (i < n && sep(text[i])) ++i;
    }
}

QStringList split_lines(const QString& text)
{
    QStringList out;
    for (const QString& seg : split_segments(text)) {
        QString t = strip(seg);
        if (!t.isEmpty()) out.append(std::move(t));
    }
    return out;
}

}  // namespace kestrova::cloud_context
