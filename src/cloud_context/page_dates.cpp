// Birth dates as a page gives them: a date plausible as one, the page's
// one labelled date, the date nearest a name.
#include "dates.h"

#include "text.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace kestrova::cloud_context {

// The comparison counts whole days back from today, so a date after today counts as negative. An
// empty or unreadable date is refused before any counting.
bool plausible_unlabelled_dob(const QString& dob, const Today& today)
{
    if (dob.isEmpty()) return false;
    const QDate d = parse_dmy(dob);
    if (!d.isValid()) return false;
    return d.daysTo(today.date()) >= UNLABELLED_DOB_MIN_AGE_DAYS;
}

// The first labelled segment whose date can be read wins. A labelled segment without a readable
// date is passed over, and the search goes on.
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
    return page_dob(text, today, [&] { return earliest_dob(text, today); });
}

// `earliest` is called only when no labelled date was read, so a caller's costlier search is not
// run for nothing.
QString page_dob(const QString& text, const Today& today, const std::function<QString()>& earliest)
{
    QString d = labelled_page_dob(text, today);
    return d.isEmpty() ? earliest() : d;
}

// Any character but a to z and the apostrophe ends a word: "Smith-Jones" gives "smith" and
// "jones", "O'Brien" stays whole.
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
// Single letters are dropped, so a middle initial need not appear in the text: "Ambrose K.
// Woolcott" asks for "ambrose" and "woolcott" only.
QStringList name_words(const QString& name)
{
    QStringList kept;
    for (const QString& w : comparison_words(name))
        if (w.size() >= 2) kept.append(w);
    return kept;
}

bool all_in(const QStringList& needles, const QStringList& hay_words)
{
    // Without this check a name that leaves no words would be found in every text.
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
        // The name's own line comes first, then the three below, then the one above. The order
        // decides which labelled date is returned, as the first one ends the search.
        for (qsizetype j : {i, i + 1, i + 2, i + 3, i - 1}) {
            if (j < 0 || j >= n) continue;
            const QString d = normalise_dob(lines[j], today);
            if (d.isEmpty()) continue;
            if (dob_is_labelled(lines[j])) return d;
            if (plausible_unlabelled_dob(d, today)) {
                const QDate date = parse_dmy(d);
                // Of several unlabelled dates the oldest is kept: beside 05/09/1963, a visit on
                // 12/03/2019 loses.
                if (!earliest.isValid() || date < earliest) {
                    earliest = date;
                    earliest_text = d;
                }
            }
        }
        // A line with the name but no usable date nearby does not end the search; the next line
        // with the name is tried.
        if (!earliest_text.isEmpty()) return earliest_text;
    }
    return {};
}

}  // namespace kestrova::cloud_context
