// The person named in a cell of a page: the name with its titles, notes and
// neighbours taken off, tested as a person's name; and the keys by which two
// writings of one name are the same person.
#include "page_lines.h"

#include "dates.h"
#include "labelled_fields.h"
#include "names.h"
#include "text.h"

#include <algorithm>

namespace kestrova::cloud_context::page {

bool all_caps(const QString& w)
{
    bool letter = false;
    for (QChar c : w) {
        if (c.isLower()) return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

std::optional<Person> mononym_in(const QString& cell, bool titled_banner)
{
    // "WARTINI (single name)", or "Ms Wartini" on a banner line with its birth date and sex.
    static const auto RE_MONONYM = unicode_re(
        R"(^(?:(?:Mr|Mrs|Ms|Miss|Mx)\.?\s+)?(\p{Lu}[\p{L}'\x{2019}\-]{2,30})\s*(\((?:single\s+name(?:\s+only)?|mononym|one\s+name|no\s+given\s+names?)\))?$)",
        QRegularExpression::CaseInsensitiveOption);
    static const auto RE_TITLE = unicode_re(R"(^(?:Mr|Mrs|Ms|Miss|Mx)\.?\s)", QRegularExpression::CaseInsensitiveOption);
    if (cell.size() > 60) return std::nullopt;
    const auto m = RE_MONONYM.match(strip(cell));
    if (!m.hasMatch() || !(m.hasCaptured(2) || (titled_banner && cell.contains(RE_TITLE)))) return std::nullopt;
    const QString word = m.captured(1);
    const QString n = norm_label(word);
    if (!word[0].isUpper() || heading_words().contains(n) || is_known_label(n) || staff_titles().contains(n) ||
        sex_words().contains(n) || particles().contains(lower(word)))
        return std::nullopt;
    return Person{tidy_name(word), false, {}};
}

namespace {

// A name has a capital and two words, and no cell that long is one.
bool may_be_name(const QString& cell)
{
    return !cell.isEmpty() && cell.size() <= MAX_NAME_CELL_CHARS &&
           std::any_of(cell.begin(), cell.end(), [](QChar c) { return c.isUpper(); }) &&
           (cell.contains(u',') || std::any_of(cell.begin(), cell.end(), [](QChar c) { return c.isSpace(); }));
}

// A preferred name in quotes is not part of the legal name: Robert "Bob"
// McGILLIVRAY. Taken out of `s`, and returned in lower case.
QString take_preferred(QString& s)
{
    static const auto RE_NICKNAME =
        unicode_re(R"((?:^|(?<=[\s(]))["\x{201C}'\x{2018}][\p{L}][\p{L}\s.\-]{0,30}["\x{201D}'\x{2019}](?=[\s),]|$))");
    QString preferred;
    if (s.contains(u'"') || s.contains(u'\'') || s.contains(u'\u201C') || s.contains(u'\u2018')) {
        if (const auto m = RE_NICKNAME.match(s); m.hasMatch()) preferred = lower(m.captured(0).mid(1, m.capturedLength() - 2));
        s = strip(s.remove(RE_NICKNAME).replace(QStringLiteral("()"), QString()));
    }
    return preferred;
}

// What stands around the name in its cell taken off: a note in brackets
// (a staff title there makes it staff), a birth date, a label word before
// it. The name's words are returned.
QStringList words_around_name(QString& s, bool& staff)
{
    if (const qsizetype paren = s.indexOf(u'('); paren >= 0) {
        // "Claire Hudson (RN)": a staff title in brackets.
        const qsizetype close = s.indexOf(u')', paren);
        const QString inside = norm_label(s.mid(paren + 1, close - paren - 1));
        // "DESAI, Priya (Dr)", "OKONKWO-REID, Adaeze (Prof)": a courtesy title after a
        // name written family name first is the person's own, as "(Ms)" is.
        const bool own_title = s.left(paren).contains(u',') &&
                               (inside == u"dr" || inside == u"prof" || inside == u"professor" || inside == u"doctor");
        staff = close > paren && !own_title && staff_titles().contains(inside);
        s = s.left(paren);
    }
    // Whatever follows a birth-date label inside the cell is not the name.
    // "Born" is a label before a date only ("Born 3 Mar", "Born March 3"): a family name may be Born.
    static const auto RE_DOB_WORD = unicode_re(R"((?:\bD\.?\s?O\.?\s?B\.?(?![\p{L}])|\bdate\s+of\s+birth\b|\bborn\b(?=\s*:?\s*(?:\d|(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s+\d))).*$)",
                                               QRegularExpression::CaseInsensitiveOption);
    if (s.contains(u'b', Qt::CaseInsensitive)) s = strip(s.remove(RE_DOB_WORD));
    static const auto RE_TRAILING = unicode_re(
        R"((?:[\s,]+(?:male|female|non-binary|room\s*\w+|bed\s*\w+|age\s*\d+\w*|[MFX]\s*/\s*\d{1,3}|[MFX]))+\s*$)",
        QRegularExpression::CaseInsensitiveOption);
    // A label word without its colon: "Pt Gauthier, Réjean".
    static const auto RE_LEAD_LABEL =
        unicode_re(R"(^(?:pt|patient|client|resident)\.?\s+)", QRegularExpression::CaseInsensitiveOption);
    s.remove(RE_LEAD_LABEL);
    QStringList words = split_ws(s);
    // Sex, age, room or bed after the name.
    if (!words.isEmpty()) {
        const QString& last = words.back();
        const QString low = lower(last);
        if (cp_length(last) <= 2 || has_digit(last) || low == u"male" || low == u"female" || low == u"non-binary" ||
            s.contains(QStringLiteral("room"), Qt::CaseInsensitive) || s.contains(QStringLiteral("bed"), Qt::CaseInsensitive) ||
            s.contains(QStringLiteral("age"), Qt::CaseInsensitive)) {
            s = strip(s.remove(RE_TRAILING));
            words = split_ws(s);
        }
    }
    return words;
}

// The titles before and after the name taken off: a staff title written
// short after the name ("Kate Morunga RN"; a title word written out last of
// all is a family name: "Mary Anne SISTER"), and everything up to the last
// title ("Video consult with Ms Harriet BRIGHTWATER").
void take_titles(QStringList& words, bool& staff)
{
    // Family name first ("HOLLOWAY, Peter James Mr", "HOLLOWAY, Mr Peter"):
    // a title anywhere after the comma is the patient's own and is dropped,
    // never read as a name or as the start of one.
    if (words.size() >= 3 && words.front().endsWith(u',')) {
        const auto title = [](const QString& w) {
            const QString n = norm_label(w);
            return personal_titles().contains(n) || (cp_length(w) <= 4 && staff_titles().contains(n));
        };
        QStringList kept{words.front()};
        for (qsizetype i = 1; i < words.size(); ++i)
            if (!title(words[i])) kept.append(words[i]);
        if (kept.size() >= 2) {
            words = kept;
            return;
        }
    }
    if (words.size() >= 2 && cp_length(words.back()) <= 3 && staff_titles().contains(norm_label(words.back()))) {
        staff = true;
        words.removeLast();
    }
    for (qsizetype i = words.size() - 2; i >= 0; --i) {
        const QString w = norm_label(words[i]);
        if (staff_titles().contains(w) || personal_titles().contains(w)) {
            staff = staff || staff_titles().contains(w);
            words = words.mid(i + 1);
            break;
        }
    }
}

// A name's words start with a capital, bar the particles ("van der", "de
// la", "Ó"); running text and headings are not names. A heading word may be
// a family name written in capitals beside given names that are not
// ("William Thomas WARD", "PRICE, Penny"); a heading written as one ("Ward
// Round", "CARE PLAN") is not a name.
bool words_of_a_name(const QStringList& words)
{
    const bool mixed = std::any_of(words.begin(), words.end(), [](const QString& w) { return !all_caps(w); });
    for (const QString& w : words) {
        const QString n = norm_label(w);
        if (!w[0].isUpper() && !particles().contains(lower(w)) && !particles().contains(n)) return false;
        if (heading_words().contains(n) && !(mixed && cp_length(w) >= 3 && all_caps(w))) return false;
    }
    return true;
}

// Surname first without a comma, written in capitals: "D'ARCY Émilie-Josée".
void given_names_first(const QString& s, QStringList& words)
{
    if (s.contains(u',') || words.size() < 2) return;
    qsizetype caps = 0;
    while (caps < words.size() && all_caps(words[caps])) ++caps;
    bool rest_mixed = caps > 0 && caps < words.size();
    for (qsizetype i = caps; i < words.size() && rest_mixed; ++i) rest_mixed = !all_caps(words[i]);
    if (rest_mixed) words = words.mid(caps) + words.mid(0, caps);
}

// The test of a name looks past particles ("Tadhg Ó Briain") and a middle
// initial ("WOOLCOTT, Ambrose K."); the name keeps them. The name shown
// keeps its particles; a middle initial goes only when the whole name would
// not pass as one. Empty when it is not a name.
QString passed_name(const QStringList& words)
{
    QString name = tidy_name(words.join(u' '));
    QStringList core = split_ws(name);
    core.removeIf([](const QString& w) { return particles().contains(lower(w)) || (cp_length(w) == 1 && w[0].unicode() < 128); });
    if (name.isEmpty() || core.size() < 2) return {};
    const QString core_name = core.join(u' ');
    if (!looks_like_person_name(core_name)) return {};
    if (core_name != name && !looks_like_person_name(name)) {
        QStringList shown = split_ws(name);
        shown.removeIf([](const QString& w) { return cp_length(w) == 1 && w[0].unicode() < 128; });
        name = shown.join(u' ');
    }
    return name;
}

}  // namespace

std::optional<Person> person_in(const QString& cell)
{
    if (cell.contains(u'(') && cell.size() <= 60)
        if (auto p = mononym_in(cell, false)) return p;
    if (!may_be_name(cell)) return std::nullopt;
    QString s = cell;
    const QString preferred = take_preferred(s);
    bool staff = false;
    QStringList words = words_around_name(s, staff);
    take_titles(words, staff);
    // A number between the words splits them: "Card#: 4410 220 118 RT" is a
    // number and its letters, not a name.
    qsizetype first_word = -1, last_word = -1, last_number = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (has_digit(words[i])) {
            if (first_word >= 0) last_number = i;
        } else {
            if (first_word < 0) first_word = i;
            last_word = i;
        }
    }
    if (last_number >= 0 && last_number < last_word) return std::nullopt;
    words.removeIf([](const QString& w) { return has_digit(w); });
    if (words.isEmpty() || !words_of_a_name(words)) return std::nullopt;
    given_names_first(s, words);
    const QString name = passed_name(words);
    if (name.isEmpty()) return std::nullopt;
    return Person{name, staff, preferred};
}

bool holds_role(const Segment& s)
{
    return !s.label_only && role_labels().contains(s.label) && person_in(s.value).has_value();
}

QString without_accents(const QString& text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; })) return text;
    QString folded = text.normalized(QString::NormalizationForm_KD);
    folded.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return folded;
}

QString key_of(const QString& name)
{
    // Accents folded: "Siobhán NÍ BHRIAIN" on the banner is "Siobhan NI BHRIAIN" on the national index.
    const QStringList w = split_ws(lower(without_accents(name)));
    return w.isEmpty() ? QString() : w.front() + u' ' + w.back();
}

}  // namespace kestrova::cloud_context::page
