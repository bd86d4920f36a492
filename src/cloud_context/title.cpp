#include "title.h"

#include "page_reader.h"

#include "first_rules.h"
#include "labelled_fields.h"
#include "names.h"
#include "page_lines.h"
#include "text.h"

#include <algorithm>
#include <optional>

namespace kestrova::cloud_context {

namespace {

constexpr qsizetype TITLE_RAW_CHARS = 300;
constexpr double TITLE_MAX_CONFIDENCE = 0.9;

// Words that stay lower case inside a person's name ("van der Spuy",
// "Te Pania" written "te Pania", "Ní Bhriain").
bool name_particle(const QString& lower_word)
{
    static const QSet<QString> particles = {"van", "der", "den", "de", "da", "di", "du", "del", "della", "la", "le",
                                             "te", "ni", "nic", "bin", "binti", "bint", "al", "el", "von", "zu", "y"};
    return particles.contains(lower_word);
}

// Whether the title writes `name` as a person's name: every word that is not
// a particle capitalised where the title has it ("Video consultation" is a
// page, "Tavita Faleolo" a person), and not a product's name ("Kowhai PM").
bool written_as_a_name(const QString& name, const QString& title)
{
    const QStringList words = split_ws(name);
    if (words.isEmpty()) return false;
    const QString last = lower(words.back());
    if (last == QLatin1String("pm") || last == QLatin1String("pms")) return false;
    for (const QString& w : words) {
        const QString low = lower(w);
        if (name_particle(low)) continue;
        // The word as the title writes it: the first occurrence that is a
        // whole word.
        const QRegularExpression whole(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(w) +
                                           QStringLiteral("(?![\\p{L}\\p{N}])"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch m = whole.match(title);
        if (!m.hasMatch()) continue;  // reshaped by the reading (initials, hyphens): no evidence either way
        if (m.captured(0).at(0).isLower()) return false;
    }
    return true;
}

// A part of a title that names a page or a product, never a person: a
// phrase with a word in lower case ("Care plan", "Home visit"), or a name
// ending in "PM". A part with a digit may be a person with a date of birth,
// and is left to the reading.
bool page_or_product_segment(const QString& segment)
{
    const QStringList words = split_ws(segment);
    if (words.isEmpty()) return false;
    for (const QChar c : segment)
        if (c.isDigit()) return false;
    const QString last = strip_chars(lower(words.back()), QStringLiteral(".,"));
    if (last == QLatin1String("pm") || last == QLatin1String("pms")) return true;
    for (const QString& w : words)
        if (w.at(0).isLower() && !name_particle(lower(w))) return true;
    return false;
}

// Format characters (zero-width spaces and joiners, direction marks, the
// byte-order mark) out, white space runs made one space, ends trimmed.
QString comparable_title(const QString& title)
{
    static const auto RE_INVISIBLE = unicode_re(R"(\p{Cf})");
    QString s = title;
    s.remove(RE_INVISIBLE);
    return split_ws(s).join(u' ');
}

}  // namespace

bool furniture_segment(const QString& segment)
{
    const QStringList words = split_ws(segment);
    if (words.isEmpty()) return false;
    for (const QString& w : words) {
        const QString low = strip_chars(lower(w), QStringLiteral(".,"));
        if (!pms_brands().contains(low) && !ui_noise().contains(low)) return false;
    }
    return true;
}

qsizetype window_shows_title(const QString& page_title, const QString& window_title)
{
    // What browsers put after the page's title: " and 2 more pages" for a
    // window with a tab group selected, up to two segments of profile or tab
    // state ("Work", "Audio playing"), then the browser's own name.
    static const auto RE_DECORATION = unicode_re(
        R"(^(?: and \d+ more pages?)?(?: [-\x{2013}\x{2014}] [^-\x{2013}\x{2014}]{1,40}){0,2} [-\x{2013}\x{2014}] )"
        R"((?:Google Chrome|Chromium|Microsoft Edge|Mozilla Firefox|Firefox|Brave|Opera|Vivaldi)(?: [-\x{2013}\x{2014}] [^-\x{2013}\x{2014}]{1,40})?$)",
        QRegularExpression::CaseInsensitiveOption);
    const QString page = comparable_title(page_title);
    const QString window = comparable_title(window_title);
    if (page.isEmpty() || !window.startsWith(page)) return 0;
    if (window.size() == page.size() || RE_DECORATION.match(window.mid(page.size())).hasMatch()) return page.size();
    return 0;
}

namespace {

// The title without the browser's name and the page words after the name.
QString title_text(const QString& title)
{
    // Firefox separates its name with an em dash, the others with a hyphen or en dash.
    static const auto RE_BROWSER_SUFFIX = unicode_re(
        R"(\s*[-\x{2013}\x{2014}]\s*(Google Chrome|Microsoft.\s*Edge|Mozilla Firefox|Chromium|Brave|Opera)\s*$)",
        QRegularExpression::CaseInsensitiveOption);
    QString text = comparable_title(title);
    if (const auto m = RE_BROWSER_SUFFIX.match(text); m.hasMatch())
        text = text.left(m.capturedStart()) + text.mid(m.capturedEnd());
    text = strip(text);
    QStringList words = split_ws(text);
    while (words.size() > 2 && page_suffix_words().contains(strip_chars(lower(words.back()), QStringLiteral(".,-"))))
        words.removeLast();
    if (!words.isEmpty()) text = words.join(u' ');
    return text;
}

// A practice's or a product's name: "Tōtara Bay GP", "Harbour Medical
// Centre", "Kōwhai Health", "Riverside Surgery". Its last word says so.
bool practice_name(const QString& part)
{
    static const QSet<QString> PRACTICE_WORDS = {
        QStringLiteral("gp"),      QStringLiteral("gps"),      QStringLiteral("surgery"),    QStringLiteral("doctors"),
        QStringLiteral("medical"), QStringLiteral("health"),   QStringLiteral("healthcare"), QStringLiteral("hauora"),
        QStringLiteral("clinic"),  QStringLiteral("centre"),   QStringLiteral("center"),     QStringLiteral("practice"),
    };
    const QStringList words = split_ws(part);
    return words.size() >= 2 && PRACTICE_WORDS.contains(strip_chars(lower(words.back()), QStringLiteral(".,")));
}

// The title's parts that may name someone: not furniture, a page's,
// practice's or product's name, nor a part cut short.
QStringList title_parts(const QString& text)
{
    // The separators apps put between a title's parts: bars, dashes, middle
    // dots and bullets.
    static const auto RE_SEPARATOR = unicode_re(R"(\s*[|\x{2013}\x{2014}\x{00B7}\x{2022}]\s*|\s+-\s+)");
    // A colon separates too, unless it ends a label: "Notes: Kiri WALLACE"
    // is two parts, "Patient: Jane Citizen DOB: 04/07/1961" one.
    QStringList segments;
    for (const QString& segment : text.split(RE_SEPARATOR)) {
        const qsizetype colon = segment.indexOf(u':');
        const QString label = colon > 0 ? norm_label(segment.left(colon)) : QString();
        if (colon > 0 && !page::is_known_label(label) && !page::is_patient_label(label) && !page::is_dob_label(label)) {
            segments.append(segment.left(colon));
            segments.append(segment.mid(colon + 1));
        } else {
            segments.append(segment);
        }
    }
    QStringList kept;
    for (const QString& segment : segments) {
        // Separators left at a part's ends once page words were taken off: "Penelope Smith-Jones -".
        const QString s = strip_chars(strip(segment), QStringLiteral(" -:|\u2013\u2014\u00B7\u2022"));
        // A part cut short ("Alexandros THEODORAKOP…") names no one in full.
        if (s.endsWith(u'\u2026') || s.endsWith(QStringLiteral("..."))) continue;
        if (!s.isEmpty() && !furniture_segment(s) && !page_or_product_segment(s) && !practice_name(s)) kept.append(s);
    }
    return kept;
}

// The person a part of the title names who is the one the reading found,
// by the same person test as a page's.
std::optional<page::Person> person_in_parts(const QStringList& kept, const QString& found_name)
{
    const QString key = page::key_of(found_name);
    // Each part's cells as a page's: "Patient: Jane Citizen" is a label and its value.
    QStringList cells;
    for (const QString& part : kept)
        for (const page::Line& line : page::read_lines(part))
            for (const page::Segment& c : line.segs)
                if (c.label.isEmpty() || !page::role_labels().contains(c.label))
                    cells.append(c.label.isEmpty() ? c.text : c.value);  // "Notes: Kiri WALLACE"
    std::optional<page::Person> person;
    for (const QString& cell : cells)
        if (const auto p = page::person_in(cell); p && page::key_of(p->name) == key) person = p;
    for (const QString& cell : cells) {
        if (person) break;
        // The reading may have put the family name first or last: the same words either way.
        if (const auto p = page::person_in(cell)) {
            QStringList a = split_ws(lower(p->name)), b = split_ws(lower(found_name));
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a == b) person = p;
        }
    }
    return person;
}

}  // namespace

PatientContext parse_browser_title(const QString& title, const Today& today)
{
    PatientContext rec;
    rec.source = QStringLiteral("title");
    rec.raw = cp_left(title, TITLE_RAW_CHARS);
    if (title.isEmpty()) {
        rec.note(NoteKind::info, QStringLiteral("no title"));
        return rec;
    }
    const QString text = title_text(title);
    const QStringList kept = title_parts(text);
    const QString probe = kept.isEmpty() ? text : kept.join(u'\n');

    // A title is a line or two: the first rules read it without risk (no
    // list, no relatives), and the window-title cross-check relies on them.
    PatientContext found = read_first_rules(probe, today);
    if (!found.name.isEmpty() && !written_as_a_name(found.name, text)) found.name.clear();
    // The same person test as a page's: a part of the title that passes it
    // gives the name, in its order ("NAKASHIMA Kenji" is Kenji Nakashima).
    if (!found.name.isEmpty()) {
        std::optional<page::Person> person = person_in_parts(kept, found.name);
        // "Appointment Book - Dr Aileen Farrow": a clinician, unless the
        // title gives their birth date as a patient's banner does.
        if (person && person->staff && found.dob.isEmpty()) person.reset();
        if (!person) found.name.clear();
        else if (page::key_of(person->name) != page::key_of(found.name)) found.name = person->name;
    }
    if (!found.name.isEmpty()) {
        found.source = QStringLiteral("title");
        found.confidence = std::min(found.confidence, TITLE_MAX_CONFIDENCE);
        found.raw = rec.raw;
        return found;
    }
    rec.note(NoteKind::info, QStringLiteral("title held no patient"));
    return rec;
}


}  // namespace kestrova::cloud_context
