#pragma once

// Text helpers with the recogniser's meaning of white space, case and length:
// Unicode white space, Unicode case mapping, lengths and cuts in code points.

#include "text/white_space.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrova::cloud_context {

using text::is_space;

// The code point at position i and the UTF-16 units it takes: a surrogate
// pair reads as one code point, a lone surrogate as itself.
struct CodePoint {
    char32_t c;
    qsizetype units;
};
inline CodePoint cp_at(QStringView t, qsizetype i)
{
    if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(t[i], t[i + 1]), 2};
    return {t[i].unicode(), 1};
}
// The code point that ends just before position i (i > 0).
inline char32_t cp_before(QStringView t, qsizetype i)
{
    if (t[i - 1].isLowSurrogate() && i >= 2 && t[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(t[i - 2], t[i - 1]);
    return t[i - 1].unicode();
}

// Length in code points (a surrogate pair counts once).
qsizetype cp_length(const QString& s);
// The first `n` code points; never splits a surrogate pair.
QString cp_left(const QString& s, qsizetype n);
// Trims Unicode white space at both ends.
QString strip(const QString& s);
QStringView stripped(QStringView s);  // the same, without a copy
// Removes any of `chars` from both ends.
QString strip_chars(const QString& s, const QString& chars);
// Splits at runs of Unicode white space, dropping empty pieces.
QStringList split_ws(const QString& s);
// How many pieces split_ws would give, without making them.
qsizetype word_count(QStringView s);
// Lower-cases with Unicode rules.
QString lower(const QString& s);
// First character in title case, the rest in lower case.
QString capitalize(const QString& s);
// True when every character is a letter (and there is at least one).
bool is_alpha(const QString& s);
// True when every character is a digit (and there is at least one).
bool is_digits(const QString& s);
// Value of a run of decimal digits (any script), or -1.
int digits_value(QStringView s);

// A pattern compiled once with Unicode classes; `flags` adds e.g. case-insensitivity.
QRegularExpression unicode_re(const char* pattern,
                              QRegularExpression::PatternOptions flags = QRegularExpression::NoPatternOption);

// The pattern's match when `ask` holds, else no match. A cheap test first
// spares most text the pattern: a long page asks tens of thousands of cells.
QRegularExpressionMatch match_if(bool ask, const QRegularExpression& re, const QString& text);

// Replaces every match by one blank.
QString blank_out(const QString& s, const QRegularExpression& re);

// Splits page text at every run of CR, LF and "|".
QStringList split_segments(const QString& text);
// Lines: segments trimmed, empty ones dropped.
QStringList split_lines(const QString& text);

}  // namespace kestrova::cloud_context
