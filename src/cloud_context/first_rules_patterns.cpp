// The patterns of the first rules that read a page's text as a whole: the
// "patient: NAME" and "NAME - DOB:" name parts, the identifier, the
// neighbour test of a date line.
#include "first_rules.h"

#include "dates.h"
#include "labelled_fields.h"
#include "names.h"
#include "text.h"

#include <QRegularExpression>

namespace kestrova::cloud_context {

bool passes_neighbour_test(const QString& line, const Today& today)
{
    const QString rest = blank_out_dates(blank_out_dob_labels(line));
    if (cp_length(strip(rest)) > 12) return false;
    return dob_is_labelled(line) || plausible_unlabelled_dob(normalise_dob(line, today), today);
}

QStringList patient_colon_names(const QString& text)
{
    static const auto re = unicode_re(R"(patient\s*[:\-]\s*([^|\n\r,]{3,60}))", QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) out.append(it.next().captured(1));
    return out;
}

QStringList dob_dash_names(const QString& text)
{
    // Work in code points: the name part is 3 to 60 characters. The scratch
    // buffers are kept per thread so that a 200 KB page does not cost fresh
    // memory on every call.
    thread_local std::vector<char32_t> cps;
    thread_local std::vector<qint32> next;
    thread_local std::vector<qint32> after_forbidden;
    cps.clear();
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = cp_at(text, i);
        cps.push_back(cp.c);
        i += cp.units;
    }
    const qint32 n = static_cast<qint32>(cps.size());
    const auto forbidden = [&](qint32 i) { return cps[i] == '|' || cps[i] == '\n' || cps[i] == '\r'; };
    const auto lower_ascii = [&](qint32 i) { return cps[i] < 128 ? (cps[i] | 0x20u) : cps[i]; };

    next.assign(static_cast<std::size_t>(n) + 1, n);
    for (qint32 i = n - 1; i >= 0; --i) next[i] = is_space(cps[i]) ? next[i + 1] : i;
    // End of "[-|] \s* DOB \s* [:-]" starting at w, or -1.
    const auto tail_end = [&](qint32 w) -> qint32 {
        if (w >= n || (cps[w] != '-' && cps[w] != '|')) return -1;
        const qint32 d = next[w + 1];
        if (d + 3 > n || lower_ascii(d) != 'd' || lower_ascii(d + 1) != 'o' || lower_ascii(d + 2) != 'b') return -1;
        const qint32 c = next[d + 3];
        if (c >= n || (cps[c] != ':' && cps[c] != '-')) return -1;
        return c + 1;
    };
    // after_forbidden[i]: the position after the last forbidden character before i.
    after_forbidden.assign(static_cast<std::size_t>(n) + 1, 0);
    for (qint32 i = 1; i <= n; ++i) after_forbidden[i] = forbidden(i - 1) ? i : after_forbidden[i - 1];

    // A name ending at e works for a start s when s+3 <= e <= s+60 and no
    // forbidden character lies in [s, e). The earliest start belongs to the
    // first workable end, and the shortest name at that start ends there too.
    QStringList names;
    qint32 pos = 0;
    for (qint32 e = 3; e <= n; ++e) {
        if (e < pos + 3) continue;
        const qint32 end = tail_end(next[e]);
        if (end < 0) continue;
        const qint32 lo = after_forbidden[e];
        if (lo > e - 3) continue;
        const qint32 s = std::max({lo, e - 60, pos});
        names.append(QString::fromUcs4(cps.data() + s, e - s));
        pos = end;
    }
    return names;
}

QString find_identifier(const QString& text)
{
    // The keyword ends at a word boundary, so words such as "Identify" or
    // "Idris" are not read as an identifier. Possessive quantifiers: the value
    // can start only after every blank, colon and hash, so they match the
    // same text without retrying each split of a long blank run.
    static const auto re = unicode_re(
        R"(\b(?:URN|MRN|ID|Patient\s*No)\b\.?+\s*+[:#]?+\s*+([A-Z0-9\-]{3,20})\b)",
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace kestrova::cloud_context
