/*
 * Reduces page lines to patterns that keep layout and punctuation but not the patient's words or
 * numbers, so a place where a name and birth date stood for one patient can be recognised for
 * another. place_of describes such a place as a shape: the name line, the birth date's line and an
 * anchor above. learned_finds scans a page for the shapes that fills_in allows and appends the
 * people standing there, while match_learned takes people already found and ties each to the best
 * shape at their places. Patterns are compared as exact text, so a change to the abstraction rules
 * stops shapes made under the old ones from matching.
 */
#include "learned.h"

#include "cloud_context/dates.h"
#include "cloud_context/text.h"

namespace kestrova::cloud_context::evidence {

namespace {

constexpr qsizetype MAX_ABSTRACT_CHARS = 160;
constexpr qsizetype MAX_ANCHOR_CHARS = 60;
constexpr int MAX_ANCHOR_WORDS = 5;

bool word_char(QChar c) { return c.isLetter() || c == u'\'' || c == u'\u2019' || c == u'-' || c.isMark(); }

QStringList name_words(const QString& name) { return split_ws(lower(page::without_accents(name))); }

}  // namespace

// Walks the text once, writing D for a date, 9 for a run of digits, A for a word with no
// lower-case letter and a for other words; punctuation and tabs stay. "Ruth BRANNOCK<TAB>DOB:
// 04/09/1941<TAB>F" becomes "a A<TAB>A: D<TAB>A".
QString abstract_line(const QString& text, const Today& today)
{
    QString t = text;
    const std::vector<FoundDate> dates = dates_in(text, today);
    // Replaced from the last date back, since each replacement changes the length and would shift
    // the offsets of dates after it. The control character keeps a date apart from real letters
    // until the walk below turns it into D.
    for (auto it = dates.rbegin(); it != dates.rend(); ++it) t.replace(it->start, it->end - it->start, QStringLiteral("\x01"));
    QString out;
    QString last_word;
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t[i];
        if (c == u'\x01') {
            out += u'D';
            last_word.clear();
            ++i;
        } else if (c.isDigit()) {
            while (i < t.size() && t[i].isDigit()) ++i;
            out += u'9';
            last_word.clear();
        } else if (c.isLetter()) {
            qsizetype j = i;
            bool upper = true;
            while (j < t.size() && word_char(t[j])) {
                if (t[j].isLower()) upper = false;
                ++j;
            }
            const QString cls = upper ? QStringLiteral("A") : QStringLiteral("a");
            // Words of one kind in a row are one: "David Rāwiri" as "Sione".
            if (last_word == cls && out.endsWith(u' ')) out.chop(1);
            else out += cls;
            last_word = cls;
            i = j;
        } else if (c.isSpace() && out.endsWith(u'9') && i + 1 < t.size() && t[i + 1].isLetter()) {
            ++i;  // "9 days" as "9days": an age's unit
        } else if (c.isSpace()) {
            if (c == u'\t') {
                out += u'\t';
                last_word.clear();
            } else if (!out.endsWith(u' ') && !out.endsWith(u'\t')) {
                out += u' ';
            }
            ++i;
        } else {
            out += c;
            last_word.clear();
            ++i;
        }
    }
    // An age in two units ("2y 2m") is an age.
    static const QRegularExpression ages(QStringLiteral("9a(?: 9a)+"));
    out.replace(ages, QStringLiteral("9a"));
    return cp_left(out.trimmed(), MAX_ABSTRACT_CHARS);
}

// Brackets go after the abstraction, so "DOB: 04/09/1941 (84y)" becomes "A: D (9a)" and then "A:
// D".
QString abstract_dob_line(const QString& text, const Today& today)
{
    // What stands in brackets beside the date (an age, "deceased") varies
    // from patient to patient.
    static const QRegularExpression bracketed(QStringLiteral(" ?\\([^()]*\\)"));
    return abstract_line(text, today).replace(bracketed, QString());
}

LearnedShape place_of(const Page& page, qsizetype line, qsizetype dob_line, const QString& name)
{
    LearnedShape s;
    s.name_line = abstract_line(page.line(line).text, page.today());
    // "=" stands for a birth date on the name's own line, and an empty pattern for no birth date
    // line; shape_here and learned_finds read the same two marks.
    if (dob_line == line) s.dob_line = QStringLiteral("=");
    else if (dob_line >= 0 && dob_line < page.size()) s.dob_line = abstract_dob_line(page.line(dob_line).text, page.today());
    // The page's furniture above the name: the nearest short line with no
    // number and no person in it, and none of the patient's names.
    const QStringList own = name_words(name);
    for (qsizetype k = line - 1; k >= 0 && k >= line - ANCHOR_LINES; --k) {
        const QString t = page.line(k).text.trimmed();
        if (t.isEmpty() || has_digit(t) || word_count(t) > MAX_ANCHOR_WORDS || has_date(t, page.today())) continue;
        if (page.person(t).has_value()) continue;
        const QStringList words = name_words(t);
        // Compared without case or accents. One shared word is enough to pass over the line, as an
        // anchor holding a patient's name would not be found on the next patient's page.
        if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return own.contains(w); })) continue;
        s.anchor = cp_left(lower(t), MAX_ANCHOR_CHARS);
        break;
    }
    return s;
}

namespace {

// An empty anchor asks for nothing. Otherwise the search covers the same ANCHOR_LINES above the
// name as place_of, but accepts a match at any of them, not just the nearest suitable line.
bool anchored(const Page& page, qsizetype line, const QString& anchor)
{
    if (anchor.isEmpty()) return true;
    for (qsizetype k = line - 1; k >= 0 && k >= line - ANCHOR_LINES; --k)
        if (lower(page.line(k).text.trimmed()) == anchor) return true;
    return false;
}

// Orders shapes for choosing between several that match: 0 for none, 3 for one that may fill in
// now, 2 for one that is trusted but may not, 1 for the rest.
int rank(const LearnedSystem& system, const LearnedShape* s)
{
    return !s ? 0 : fills_in(system, *s) ? 3 : system.trusted(*s) ? 2 : 1;
}

}  // namespace

// Returns a pointer into system.shapes, or null when nothing matches. Pass a negative dob_line for
// no birth date; otherwise it must be a line of the page. On equal rank the earlier shape stays,
// because only a higher rank replaces it.
const LearnedShape* shape_here(const Page& page, const LearnedSystem& system, qsizetype line, qsizetype dob_line)
{
    const QString name_line = abstract_line(page.line(line).text, page.today());
    const QString dob = dob_line == line ? QStringLiteral("=")
                        : dob_line >= 0  ? abstract_dob_line(page.line(dob_line).text, page.today())
                                         : QString();
    const LearnedShape* best = nullptr;
    for (const LearnedShape& s : system.shapes)
        if (s.name_line == name_line && s.dob_line == dob && rank(system, &s) > rank(system, best) && anchored(page, line, s.anchor))
            best = &s;
    return best;
}

// Ignores case, accents and commas. Names that differ must each have two words or more, end in the
// same word, and one must contain the other's first word: "Ruth Brannock" matches "Ruth Anne
// Brannock", but "Brannock" alone matches only itself. An empty name matches nothing.
bool same_person(const QString& a, const QString& b)
{
    const QStringList x = name_words(QString(a).replace(u',', u' ')), y = name_words(QString(b).replace(u',', u' '));
    if (x.isEmpty() || y.isEmpty()) return false;
    if (x == y) return true;
    if (x.size() < 2 || y.size() < 2 || x.last() != y.last()) return false;
    return y.contains(x.first()) || x.contains(y.first());
}

bool learning_started(const LearnedSystem& system)
{
    return std::any_of(system.shapes.begin(), system.shapes.end(),
                       [&](const LearnedShape& s) { return s.era == system.era && !s.replaced && s.labels > 0; });
}

// Once the system has a trusted shape, only trusted ones fill in. Before that it is the single
// shape with the most labels among those current and not replaced: counts of 2, 1, 1 let the first
// through, while 2, 2, 1 or all zeros let none.
bool fills_in(const LearnedSystem& system, const LearnedShape& shape)
{
    if (shape.replaced || shape.era != system.era) return false;
    if (system.has_trusted()) return system.trusted(shape);
    int most = 0, at_most = 0;
    for (const LearnedShape& s : system.shapes) {
        if (s.replaced || s.era != system.era) continue;
        if (s.labels > most) {
            most = s.labels;
            at_most = 1;
        } else if (s.labels == most) {
            ++at_most;
        }
    }
    return most > 0 && at_most == 1 && shape.labels == most;
}

void learned_finds(const Page& page, const LearnedSystem& system, std::vector<Found>& out)
{
    std::vector<const LearnedShape*> shapes;
    for (const LearnedShape& s : system.shapes)
        if (fills_in(system, s)) shapes.push_back(&s);
    if (shapes.empty()) return;
    std::vector<QString> abstracts(static_cast<std::size_t>(page.size()));
    const auto abstract_of = [&](qsizetype i) -> const QString& {
        QString& a = abstracts[static_cast<std::size_t>(i)];
        // A null string means not yet worked out. The added null character keeps the entry
        // non-null even for an empty abstract, and is why the comparison below expects one
        // character more than the pattern.
        if (a.isNull()) a = abstract_line(page.line(i).text, page.today()) + u'\0';
        return a;
    };
    const auto is = [&](qsizetype i, const QString& pattern) {
        const QString& a = abstract_of(i);
        return a.size() == pattern.size() + 1 && a.startsWith(pattern);
    };
    const auto is_dob = [&](qsizetype j, const QString& pattern) {
        return abstract_dob_line(page.line(j).text, page.today()) == pattern;
    };
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (page.row(i) || page.line(i).role) continue;
        for (const LearnedShape* s : shapes) {
            if (!is(i, s->name_line)) continue;
            std::optional<Person> who;
            for (const Segment& seg : page.line(i).segs) {
                // A patient who is a doctor is "SHAH, Anjali (Dr)" in her own banner.
                if (const auto& p = page.person(seg.label.isEmpty() ? seg.text : seg.value)) {
                    who = p;
                    break;
                }
            }
            if (!who) continue;
            qsizetype dob_line = -1;
            if (s->dob_line == QLatin1String("=")) dob_line = i;
            for (qsizetype j = i + 1; dob_line < 0 && !s->dob_line.isEmpty() && j < page.size() && j <= i + NEAR_LINES; ++j)
                if (is_dob(j, s->dob_line)) dob_line = j;
            // A shape that expects a birth date line does not match without one within NEAR_LINES
            // below; the next shape is then tried on the same name line.
            if (!s->dob_line.isEmpty() && dob_line < 0) continue;
            if (!anchored(page, i, s->anchor)) continue;
            Found f;
            f.name = who->name;
            f.key = page::key_of(who->name);
            f.preferred = who->preferred;
            f.staff = who->staff;
            f.strength = Strength::banner;
            f.line = i;
            f.dob_line = dob_line;
            if (dob_line >= 0) {
                const QDate today = page.today().date();
                // Takes the first date not after today. If there is none, the person is still
                // added, but without a birth date or its line.
                for (const FoundDate& d : dates_in(page.line(dob_line).text, page.today()))
                    if (parse_dmy(d.dmy) <= today) {
                        f.dob = d.dmy;
                        break;
                    }
                if (f.dob.isEmpty()) f.dob_line = -1;
            }
            out.push_back(std::move(f));
            // The first shape that fits settles the line, so a line gives at most one find.
            break;
        }
    }
}

// The result points into shapes, which must outlive it and stay unchanged. With no shapes it comes
// back not consulted and with no entries for people.
LearnedEvidence match_learned(const Page& page, const std::vector<Found>& people, const std::vector<Found>& all,
                              const LearnedShapes* shapes, const QString& system)
{
    LearnedEvidence e;
    if (!shapes) return e;
    e.consulted = true;
    e.system = system;
    e.profile = system.isEmpty() ? nullptr : shapes->system(system);
    // Before the first label on a system, the page's own reading fills in, never blue.
    const bool open_to_all = !e.profile || !learning_started(*e.profile);
    for (const Found& p : people) {
        ShapeMatch m;
        m.fills = open_to_all;
        m.place = place_of(page, p.line, p.dob_line, p.name);
        const auto consider = [&](const Found& f) {
            if (!e.profile) return;
            const LearnedShape* s = shape_here(page, *e.profile, f.line, f.dob_line);
            // Only a higher rank replaces the match, so the person's own place, considered first,
            // wins a tie with other finds of the same key.
            if (!s || rank(*e.profile, s) <= rank(*e.profile, m.shape)) return;
            m.shape = s;
            m.trusted = e.profile->trusted(*s);
            m.fills = open_to_all || fills_in(*e.profile, *s);
            m.place = *s;
            m.at = f;
        };
        consider(p);
        for (const Found& f : all)
            if (f.key == p.key && (f.line != p.line || f.dob_line != p.dob_line)) consider(f);
        e.by_person.insert(p.key, std::move(m));
    }
    return e;
}

}  // namespace kestrova::cloud_context::evidence
