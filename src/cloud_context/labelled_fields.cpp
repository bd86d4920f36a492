#include "labelled_fields.h"

#include "dates.h"
#include "names.h"
#include "text.h"

#include <algorithm>
#include <utility>

namespace kestrova::cloud_context {

// The order is a preference: read_labelled_patient takes the first label here whose value looks
// like a person's name. On a page with both "Name" and "Patient" fields, "Patient" is therefore
// tried first, wherever it stands.
const QStringList& patient_name_labels()
{
    // Te reo Maori "Ingoa" (name), alone or beside its English.
    static const QStringList l = {"patient name", "patient", "resident name", "resident",
                                  "client name", "client", "full name", "name", "ingoa", "ingoa / name"};
    return l;
}
// Used only when no full-name label gave a name. The first label in list order that has a field
// supplies the surname, and later ones are not tried even if the joined name is then rejected.
const QStringList& surname_labels()
{
    static const QStringList l = {"surname", "last name", "lastname", "family name", "familyname",
                                  "patient surname", "resident surname", "second name", "nom",
                                  "nom de famille"};
    return l;
}
const QStringList& given_labels()
{
    static const QStringList l = {"first name", "firstname", "first names", "given name", "given names",
                                  "givenname", "givennames", "forename", "forenames", "christian name",
                                  "patient first name", "resident first name", "prenom", "prenoms",
                                  // "Prénom(s)" as the labels are normalised, without the accent
                                  "prnom", "prnoms"};
    return l;
}
const QStringList& dob_labels()
{
    // French ("Né(e) le", "DDN", "Date de naissance"), te reo Maori ("Rā
    // whānau") and Welsh ("Dyddiad geni"), as normalised: letters outside
    // ASCII are dropped.
    static const QStringList l = {"date of birth", "dob", "d.o.b", "d o b", "birth date", "birthdate", "born",
                                  "ddn", "date de naissance", "ne le", "nee le", "n le", "ne e le", "n e le",
                                  "r whnau", "ra whanau", "dyddiad geni"};
    return l;
}
// Tried in order, so a page with both a "URN" and an "MRN" field gives the URN unless its first
// word is too long.
const QStringList& id_labels()
{
    static const QStringList l = {"urn", "mrn", "patient no", "patient number", "patient id",
                                  "apn", "ihi", "record no", "file no", "chart no"};
    return l;
}
// An entry here has two effects: the label's value becomes a forbidden name, and the label
// standing alone on a line is recognised as a label. Entries are matched against normalised
// labels, so write them in lower-case letters and blanks only.
const QSet<QString>& not_patient_labels()
{
    static const QSet<QString> s = [] {
        QSet<QString> set;
        for (const char* w : {
                 "address", "admission date", "allergies", "allergy", "area", "author", "bed", "brand",
                 "brand name", "care facility", "care level", "carer", "cease date", "charted", "checked by",
                 "chemist", "chemist name", "city", "clinic", "clinician", "company", "concession", "contact",
                 "country", "created", "created by", "date admitted", "date ceased", "date charted",
                 "date created", "date of photo", "date of print", "date reviewed", "date started",
                 "dispensed by", "doctor", "dr", "drug", "drug name", "dva", "dva no", "email",
                 "emergency contact", "employer", "ethnicity", "expiry", "expiry date", "facility", "fund",
                 "gender", "gp", "guarantor", "guardian", "health fund", "home phone", "insurer", "language",
                 "last updated", "logged in as", "medicare", "medicare no", "medicare number",
                 "medication name", "mobile", "modified by", "nationality", "next of kin", "nok", "nurse",
                 "occupation", "ordered by", "organisation", "packed by", "parent", "pension", "pharmacist",
                 "pharmacy", "pharmacy name", "phone", "photo", "photo date", "physician", "post code",
                 "postcode", "practice", "practitioner", "prescribed by", "prescriber", "print date",
                 "printed", "provider", "referred by", "referrer", "regular doctor", "religion",
                 "requested by", "review date", "reviewed", "reviewed by", "room", "room no", "sex",
                 "signed in as", "specialist", "staff", "start date", "state", "street", "suburb",
                 "supplied by", "supplier", "surgeon", "town", "treating doctor", "updated", "user",
                 "usual doctor", "usual gp", "ward", "work phone"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return s;
}

namespace {

// A label's letters: A..Z lowered, a..z and blanks kept, the rest dropped,
// written to `out` (room for the whole text). Returns where the kept text
// starts and ends without its blanks at either end.
std::pair<qsizetype, qsizetype> keep_label_letters(QStringView text, char16_t* out)
{
    // At most one unit is written for each unit read, which is why a buffer as long as the text is
    // enough. Digits, dots and tabs vanish, while blanks inside the label stay: "D.O.B" becomes
    // "dob", but two blanks between words remain two.
    qsizetype n = 0;
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z') u |= 0x20;
        if ((u >= u'a' && u <= u'z') || u == u' ') out[n++] = u;
    }
    qsizetype b = 0;
    while (b < n && out[b] == u' ') ++b;
    while (n > b && out[n - 1] == u' ') --n;
    return {b, n};
}

}  // namespace

QString norm_label(const QString& text)
{
    // Other text than ASCII may lower into a..z (the Kelvin sign lowers to
    // "k"), so it is lowered by the Unicode rules first.
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    const QString low = ascii ? text : lower(text);
    // Sized from the lowered text, not the original, because Unicode lowering can change the
    // length.
    QString out(low.size(), Qt::Uninitialized);
    const auto [b, n] = keep_label_letters(low, reinterpret_cast<char16_t*>(out.data()));
    out.truncate(n);
    return b ? out.mid(b) : out;
}

// Gives the same answer as set.contains(norm_label(text)) but builds no string for short ASCII
// text. Longer or non-ASCII text takes the ordinary route, since it needs more room or the Unicode
// lowering.
bool norm_in(const QSet<QString>& set, QStringView text)
{
    constexpr qsizetype ROOM = 64;
    if (text.size() > ROOM || std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 128; }))
        return set.contains(norm_label(text.toString()));
    char16_t buf[ROOM];
    const auto [b, n] = keep_label_letters(text, buf);
    // fromRawData does not copy, so this key points into buf and must not outlive the call. A
    // lookup only reads it; inserting it into a set would leave a dangling key.
    return set.contains(QString::fromRawData(reinterpret_cast<const QChar*>(buf + b), n - b));
}

const QSet<QString>& known_bare_labels()
{
    static const QSet<QString> s = [] {
        QSet<QString> set;
        for (const QStringList* list : {&patient_name_labels(), &surname_labels(), &given_labels(), &dob_labels(), &id_labels()})
            for (const QString& l : *list) set.insert(norm_label(l));
        for (const QString& l : not_patient_labels()) set.insert(norm_label(l));
        // Text without ASCII letters normalises to nothing, so an empty entry would make blank
        // lines and lines such as "01/02/1950" count as labels.
        set.remove(QString());
        return set;
    }();
    return s;
}

namespace {

bool ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool label_char(QChar c)
{
    return ascii_letter(c) || c == u' ' || c == u'.' || c == u'\'' || c == u'/' || c == u'_' || c == u'-';
}
// Positions outside the text count as not blank, so callers may look one or two places back from
// the start of a line.
bool space_at(const QString& s, qsizetype i) { return i >= 0 && i < s.size() && is_space(s[i].unicode()); }

// next[i]: the first position at or after i that is not white space.
std::vector<qsizetype> next_non_space(const QString& s)
{
    // One entry more than the text has units, so a lookup just past the last character is valid
    // and returns the text's size. Filling from the right lets each blank copy its neighbour's
    // answer, which keeps this linear.
    std::vector<qsizetype> next(static_cast<std::size_t>(s.size()) + 1);
    next[static_cast<std::size_t>(s.size())] = s.size();
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        next[static_cast<std::size_t>(i)] = is_space(s[i].unicode()) ? next[static_cast<std::size_t>(i) + 1] : i;
    return next;
}

// The label and colon starting at the first non-space q: the shortest label of
// min_len..29 characters after which only white space comes before a colon.
// Returns the colon's position and the label's length, or -1. All label
// characters are ASCII, so UTF-16 positions are code-point positions here.
std::pair<qsizetype, qsizetype> label_colon(const QString& s, const std::vector<qsizetype>& next, qsizetype q,
                                            int min_len)
{
    if (q >= s.size() || !ascii_letter(s[q])) return {-1, 0};
    for (int k = 0; k < 29; ++k) {
        if (k > 0 && (q + k >= s.size() || !label_char(s[q + k]))) return {-1, 0};
        // Shorter labels are passed over, not refused: with min_len 2 the scan goes on to the
        // second letter.
        if (k + 1 < min_len) continue;
        // Looking past the blanks here keeps them out of the label: for "DOB  : x" the scan stops
        // at length 3 with the colon at position 5.
        const qsizetype r = next[static_cast<std::size_t>(q + k + 1)];
        if (r < s.size() && s[r] == u':') return {r, k + 1};
    }
    return {-1, 0};
}

}  // namespace

// Same matches as the pattern
//   (?:^|(?<=\s\s)|(?<=[|;\u2022\t]))\s*([A-Za-z][A-Za-z .'/_-]{0,28}?)\s*:\s*
// searched left to right, but without its cost: in a long run of blanks every
// start position leads to the same first non-blank, so a failure there is
// remembered instead of being found again from each position.
std::vector<LabelToken> find_label_tokens(const QString& line)
{
    std::vector<LabelToken> tokens;
    const auto next = next_non_space(line);
    qsizetype failed_q = -1;
    qsizetype p = 0;
    while (p <= line.size()) {
        // A label may start only at the line's start, after two blanks, or after a separator. In
        // "Name: Ann Lee  DOB: 1/2/1950" the second label is found at position 15, but with a
        // single blank before "DOB" it would stay part of the name's value.
        const bool anchored = p == 0 || (space_at(line, p - 1) && space_at(line, p - 2)) ||
                              (p >= 1 && (line[p - 1] == u'|' || line[p - 1] == u';' ||
                                          line[p - 1] == u'\u2022' || line[p - 1] == u'\t'));
        if (!anchored) {
            ++p;
            continue;
        }
        const qsizetype q = next[static_cast<std::size_t>(std::min(p, line.size()))];
        if (q == failed_q) {
            ++p;
            continue;
        }
        const auto [colon, label_len] = label_colon(line, next, q, 1);
        if (colon < 0) {
            failed_q = q;
            ++p;
            continue;
        }
        const qsizetype end = next[static_cast<std::size_t>(colon + 1)];
        // The token starts at the anchor p, not at the label's first letter q, so the previous
        // value ends before blanks that lead into this label.
        tokens.push_back({p, end, line.mid(q, label_len)});
        // The search resumes at the value's start. If two blanks or a tab follow the colon, that
        // place is itself an anchor, so an empty value can be followed directly by the next label.
        p = end;
        failed_q = -1;
        if (p == line.size()) break;
    }
    return tokens;
}

// Same as ^\s*([A-Za-z][A-Za-z .'/_-]{1,28}?)\s*:\s*(.*)$ on one line.
std::optional<std::pair<QString, QString>> match_label_line(const QString& line)
{
    // Only a label at the start of the line counts here, and it needs at least two characters. The
    // value is the whole rest of the line, including later labels and trailing blanks.
    const auto next = next_non_space(line);
    const qsizetype q = next[0];
    const auto [colon, label_len] = label_colon(line, next, q, 2);
    if (colon < 0) return std::nullopt;
    const qsizetype value_start = next[static_cast<std::size_t>(colon + 1)];
    return std::make_pair(line.mid(q, label_len), line.mid(value_start));
}

}  // namespace kestrova::cloud_context
