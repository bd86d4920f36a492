#include "evidence.h"

#include "dates.h"
#include "labelled_fields.h"
#include "names.h"
#include "text.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace kestrova::context {

namespace {

constexpr qsizetype RAW_CHARS = 500;
constexpr qsizetype FULL_TEXT_CHARS = 100000;
constexpr int NEAR_LINES = 3;       // a banner: the name's line and the three below it
constexpr int HEADING_LINES = 4;    // a bare name under a heading counts only this near the top
constexpr qsizetype MAX_LABEL_CHARS = 32;
constexpr int MAX_LABEL_WORDS = 4;
// A page naming this many people as patients is a list whatever else it
// says: the rest need not be weighed, which bounds the work on huge pages.
constexpr qsizetype MAX_PEOPLE = 50;

constexpr const char* SEVERAL_NOTE = "several people are named as the patient on this page";
constexpr const char* LIST_NOTE = "the page lists several people and none is marked as the open record";

// How well the page itself names a person as its patient, weakest first.
enum class Strength { heading_name = 1, name_with_age, name_over_dob, banner, labelled, open_record };

QString source_of(Strength s)
{
    switch (s) {
    case Strength::heading_name: return QStringLiteral("banner:heading-name");
    case Strength::name_with_age: return QStringLiteral("banner:name-with-age");
    case Strength::name_over_dob: return QStringLiteral("banner:name-over-dob");
    case Strength::banner: return QStringLiteral("banner:record-banner");
    case Strength::labelled: return QStringLiteral("banner:patient-label");
    case Strength::open_record: return QStringLiteral("banner:open-record");
    }
    return {};
}

QSet<QString> normalised(std::initializer_list<const char*> words)
{
    QSet<QString> s;
    for (const char* w : words) s.insert(norm_label(QString::fromUtf8(w)));
    return s;
}

const QSet<QString>& patient_labels()
{
    static const QSet<QString> s = normalised({"patient", "patient name", "pt", "name", "full name", "resident",
                                               "resident name", "client", "client name", "child", "child name",
                                               "consumer", "re", "prescription for", "open record", "open patient",
                                               "current patient", "selected patient", "service user",
                                               "filed to record", "filed to"});
    return s;
}
const QSet<QString>& open_labels()
{
    static const QSet<QString> s = normalised({"open record", "open patient", "current patient", "selected patient"});
    return s;
}
// Labels whose value is someone other than the patient.
const QSet<QString>& role_labels()
{
    static const QSet<QString> s = [] {
        QSet<QString> set = normalised(
            {"mother", "father", "parent", "parent/guardian", "guardian", "partner", "husband", "wife", "son",
             "daughter", "sibling", "account holder", "primary contact", "bill to", "key worker", "case manager",
             "psychiatrist", "psychologist", "obstetrician", "midwife", "consultant", "discharging consultant",
             "referral", "referring doctor", "requesting doctor", "from", "to", "dear", "cc", "signed",
             "signed by", "seen by", "charted by", "given by", "interpreter", "nurse in charge", "family",
             "school", "attending", "sender", "recipient", "therapist", "physio", "physiotherapist", "dentist",
             "emergency contact", "next of kin", "nok", "contact", "carer"});
        for (const QString& l : not_patient_labels()) set.insert(norm_label(l));
        for (const QString& l : patient_labels()) set.remove(l);
        return set;
    }();
    return s;
}
const QSet<QString>& dob_label_set()
{
    static const QSet<QString> s = [] {
        QSet<QString> set;
        for (const QString& l : dob_labels()) set.insert(norm_label(l));
        return set;
    }();
    return s;
}
const QSet<QString>& surname_set()
{
    static const QSet<QString> s = [] {
        QSet<QString> set;
        for (const QString& l : surname_labels()) set.insert(norm_label(l));
        return set;
    }();
    return s;
}
const QSet<QString>& given_set()
{
    static const QSet<QString> s = [] {
        QSet<QString> set = normalised({"given name(s)", "first name(s)"});
        for (const QString& l : given_labels()) set.insert(norm_label(l));
        return set;
    }();
    return s;
}
const QSet<QString>& middle_set()
{
    static const QSet<QString> s = normalised({"middle name", "middle names", "middle name(s)", "second given name"});
    return s;
}
const QSet<QString>& id_set()
{
    static const QSet<QString> s = [] {
        QSet<QString> set = normalised({"medicare", "medicare no", "ihi", "urn", "ur", "mrn", "nhi", "chi", "nhs",
                                        "patient no"});
        for (const QString& l : id_labels()) set.insert(norm_label(l));
        return set;
    }();
    return s;
}
// Column headings that make a table a list of people.
const QSet<QString>& person_columns()
{
    static const QSet<QString> s =
        normalised({"patient", "name", "client", "resident", "regarding", "member", "child", "consumer", "pt"});
    return s;
}
const QSet<QString>& staff_titles()
{
    static const QSet<QString> s =
        normalised({"dr", "doctor", "nurse", "rn", "en", "np", "prof", "professor", "sister", "midwife"});
    return s;
}
const QSet<QString>& personal_titles()
{
    static const QSet<QString> s = normalised({"mr", "mrs", "ms", "miss", "mx", "master"});
    return s;
}
const QSet<QString>& sex_words()
{
    static const QSet<QString> s =
        normalised({"m", "f", "x", "male", "female", "non binary", "nonbinary", "intersex", "unknown"});
    return s;
}
const QSet<QString>& particles()
{
    static const QSet<QString> s = [] {
        QSet<QString> set;
        for (const char* w : {"van", "der", "den", "de", "la", "le", "du", "von", "ter", "ten", "da", "di", "dos",
                              "das", "del", "bin", "binti", "al", "el", "y", "ó", "ní", "nic", "mac", "ui", "ap"})
            set.insert(QString::fromUtf8(w));
        return set;
    }();
    return s;
}

// Relations and roles as written in brackets after a name: "(husband)", "(GP)".
const QSet<QString>& relation_words()
{
    static const QSet<QString> s = normalised(
        {"mother", "father", "parent", "guardian", "husband", "wife", "partner", "son", "daughter", "brother",
         "sister", "grandmother", "grandfather", "grandparent", "aunt", "uncle", "carer", "nok", "gp", "physio",
         "podiatrist", "nurse", "doctor", "specialist", "cardiology", "dermatology", "pharmacist", "spouse",
         "friend", "sibling", "niece", "nephew", "grandson", "granddaughter", "stepmother", "stepfather"});
    return s;
}

// "Patient", "Resident name", "Re", and any "... for": "Script for", "Request for".
bool is_patient_label(const QString& label)
{
    return patient_labels().contains(label) || label.endsWith(QStringLiteral(" for"));
}

// "DOB", "Date of birth", and "Client date of birth": a label ending in one.
bool is_dob_label(const QString& label)
{
    return dob_label_set().contains(label) || label.endsWith(QStringLiteral(" date of birth")) ||
           label.endsWith(QStringLiteral(" dob"));
}

bool is_known_label(const QString& n)
{
    return known_bare_labels().contains(n) || patient_labels().contains(n) || role_labels().contains(n) ||
           middle_set().contains(n) || given_set().contains(n) || dob_label_set().contains(n);
}

// Text that can stand before a colon as a label: a few words, no digits but
// a number at the end ("Parent/Guardian 1").
bool label_text(const QString& raw)
{
    static const auto RE_NUMBERED = unicode_re(R"(\s*\d{1,2}$)");
    QString head = raw;
    head.remove(RE_NUMBERED);
    if (head.isEmpty() || has_digit(head)) return false;
    bool letter = false;
    for (QChar c : head) {
        if (c.isLetter()) letter = true;
        else if (!(c == u' ' || c == u'.' || c == u'\'' || c == u'/' || c == u'(' || c == u')' || c == u'-'))
            return false;
    }
    return letter && split_ws(head).size() <= MAX_LABEL_WORDS;
}

struct Segment {
    QString text;   // as on the page
    QString label;  // normalised label, or empty
    QString value;  // what follows the label; the whole text when there is none
    bool label_only = false;
};

Segment parse_segment(const QString& raw)
{
    static const auto RE_DOB_LEAD =
        unicode_re(R"(^(?:D\.?\s?O\.?\s?B\.?|date\s+of\s+birth|birth\s*date|born)(?![\p{L}])\s*[:\-]?\s*)",
                   QRegularExpression::CaseInsensitiveOption);
    Segment s;
    s.text = strip(raw);
    s.value = s.text;
    if (const qsizetype colon = s.text.indexOf(u':'); colon > 0 && colon <= MAX_LABEL_CHARS) {
        if (const QString head = s.text.left(colon); label_text(head)) {
            s.label = norm_label(head);
            s.value = strip(s.text.mid(colon + 1));
            s.label_only = s.value.isEmpty();
            return s;
        }
    }
    if (const auto m = RE_DOB_LEAD.match(s.text); m.hasMatch()) {
        s.label = QStringLiteral("dob");
        s.value = strip(s.text.mid(m.capturedEnd()));
        s.label_only = s.value.isEmpty();
        return s;
    }
    if (!has_digit(s.text)) {
        if (const QString n = norm_label(s.text); is_known_label(n)) {
            s.label = n;
            s.value.clear();
            s.label_only = true;
        }
    }
    return s;
}

// An age shown on the page, in its own unit.
struct ShownAge {
    int value = 0;
    char unit = 'y';  // y, m(onths) or d(ays)
};

struct Line {
    QString text;
    std::vector<Segment> segs;
    bool header = false;         // a table's column headings
    bool people_header = false;  // ... of a table of people
    bool role = false;           // holds a relative, contact or staff member
    bool table_row = false;      // a row under a table's headings
    // Read once each: several rules ask.
    mutable std::optional<std::optional<ShownAge>> age_memo;
    mutable std::optional<bool> sex_memo;
};

std::vector<Segment> split_line(const QString& line)
{
    // Cells: tabs, bars, middle dots, dashes between blanks, and runs of two or more blanks.
    static const auto RE_CELL = unicode_re(R"(\t|\s*[|\x{00B7}\x{2022}]\s*|\s+[\x{2013}\x{2014}]\s+|\s{2,})");
    // "Ruth Brannock - DOB: 04/09/2025": the name and its date are two cells.
    static const auto RE_NAME_THEN_DOB = unicode_re(
        R"(^([^:]*\p{L}[^:]*?)\s*[\-,]?\s+((?:D\.?\s?O\.?\s?B\.?|date\s+of\s+birth|born)(?![\p{L}]).*)$)",
        QRegularExpression::CaseInsensitiveOption);
    // "Patient - Ruth Brannock": a dash standing for the colon.
    static const auto RE_DASH_LABEL =
        unicode_re(R"(^(patient|pt|client|resident)\s+[\-\x{2013}]\s+(.+)$)", QRegularExpression::CaseInsensitiveOption);
    std::vector<Segment> segs;
    for (const QString& part : line.split(RE_CELL, Qt::SkipEmptyParts)) {
        QString t = strip(part);
        if (t.isEmpty()) continue;
        if (const auto m = RE_DASH_LABEL.match(t); m.hasMatch()) t = m.captured(1) + QStringLiteral(": ") + m.captured(2);
        if (const auto m = RE_NAME_THEN_DOB.match(t); m.hasMatch() && !m.captured(1).trimmed().isEmpty() &&
                                                      t.contains(u':') == m.captured(2).contains(u':')) {
            segs.push_back(parse_segment(strip(m.captured(1))));
            segs.push_back(parse_segment(strip(m.captured(2))));
            continue;
        }
        segs.push_back(parse_segment(t));
    }
    return segs;
}

// A label cell followed by an unlabelled cell: "Name<TAB>Beatrice O'Keefe".
void pair_cells(std::vector<Segment>& segs)
{
    for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
        if (!segs[i].label_only || !segs[i + 1].label.isEmpty()) continue;
        segs[i].value = segs[i + 1].text;
        segs[i].label_only = false;
        segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

// Words that head a table's columns.
const QSet<QString>& column_words()
{
    static const QSet<QString> s = normalised(
        {"time", "date", "type", "status", "dose", "batch", "vaccine", "test", "flag", "received", "result", "recall",
         "due", "bed", "age", "consultant", "issues", "arrived", "appointment", "doctor", "wait", "sex", "gender",
         "practitioner", "measurement", "value", "centile", "requested", "from", "regarding", "treatment",
         "clinician", "provider", "role", "contact", "relationship", "phone", "email", "address", "compare",
         "record a", "record b", "dob", "date given", "given by", "range", "units", "notes", "reason", "room",
         "ward", "location", "priority", "task", "action", "mobile", "name", "patient", "client", "resident"});
    return s;
}

// A person named in a cell: the name and whether a staff title stood before it.
struct Person {
    QString name;
    bool staff = false;
};
std::optional<Person> person_in(const QString& cell);
// A cell whose label says its value is a relative, contact or staff member, and that holds a name.
bool holds_role(const Segment& s);

std::vector<Line> read_lines(const QString& text)
{
    std::vector<Line> lines;
    for (const QString& raw : split_lines(text)) {
        const QString t = strip(raw);
        if (t.isEmpty()) continue;
        Line line;
        line.text = t;
        line.segs = split_line(t);
        if (line.segs.size() >= 3 && !has_digit(t)) {
            // Column headings: short words without digits, two of them known as headings.
            bool header = true;
            int known = 0;
            for (const Segment& s : line.segs) {
                header = header && !has_digit(s.text) && (s.label.isEmpty() || s.label_only) &&
                         split_ws(s.text).size() <= 3;
                const QString n = norm_label(s.text);
                if (column_words().contains(n) || is_known_label(n)) ++known;
                else if (header && person_in(s.text)) header = false;  // "Family name<TAB>MacAULEY<TAB>Given name(s)<TAB>..."
            }
            line.header = header && known >= 2 && 2 * known >= static_cast<int>(line.segs.size());
            if (header)
                for (const Segment& s : line.segs)
                    line.people_header = line.people_header || person_columns().contains(norm_label(s.text));
        }
        if (!line.header) pair_cells(line.segs);
        for (const Segment& s : line.segs)
            line.role = line.role || holds_role(s) || (line.segs.size() > 1 && relation_words().contains(norm_label(s.text)));
        lines.push_back(std::move(line));
    }
    // A section about someone else: "Next of Kin / Enduring Guardian", "Birth
    // partner". Its lines, up to the next heading, speak of that person.
    bool in_role_section = false;
    for (Line& line : lines) {
        const bool heading = line.segs.size() == 1 && !has_digit(line.text) &&
                             (line.segs[0].label.isEmpty() || line.segs[0].label_only) && split_ws(line.text).size() <= 6;
        if (heading) {
            const QString n = norm_label(line.text);
            in_role_section = false;
            for (const char* w : {"next of kin", "guardian", "partner", "emergency", "carer", "parent", "relative",
                                  "family", "whanau", "spouse", "attorney", "representative", "mother", "father"})
                in_role_section = in_role_section || n.contains(QLatin1String(w));
            continue;
        }
        if (in_role_section) line.role = true;
    }
    // Rows under a table's headings. A table of one row is a form laid out
    // sideways: each heading labels the cell below it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].header) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !lines[end].header && lines[end].segs.size() >= 2) lines[end++].table_row = true;
        if (end != i + 2 || lines[i + 1].segs.size() != lines[i].segs.size()) continue;
        Line& row = lines[i + 1];
        bool plain = true;
        for (const Segment& c : row.segs) plain = plain && c.label.isEmpty();
        if (!plain) continue;
        for (std::size_t k = 0; k < row.segs.size(); ++k) {
            row.segs[k].label = norm_label(lines[i].segs[k].text);
            row.segs[k].value = row.segs[k].text;
        }
        row.table_row = false;
        row.role = false;
        for (const Segment& c : row.segs) row.role = row.role || holds_role(c);
    }
    // A label alone on its line names the next line: "Surname" over "O'BRIEN".
    // The two become one line, so the value is never read as a line of its own.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        Line& l = lines[i];
        const Line& next = lines[i + 1];
        if (l.segs.size() != 1 || !l.segs[0].label_only || next.segs.size() != 1 || !next.segs[0].label.isEmpty())
            continue;
        if (l.header || next.header) continue;
        l.segs[0].value = next.segs[0].text;
        l.segs[0].label_only = false;
        l.text += u' ' + next.text;
        l.role = holds_role(l.segs[0]);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return lines;
}


// Words that head sections and forms; a "name" made of them is a heading.
const QSet<QString>& heading_words()
{
    static const QSet<QString> s = normalised(
        {"plan", "plans", "care", "team", "arrangements", "management", "summary", "record", "records", "report",
         "reports", "results", "result", "details", "detail", "history", "chart", "notes", "note", "letter",
         "letters", "referral", "consult", "consultation", "review", "assessment", "overview", "profile", "list",
         "book", "appointments", "appointment", "inbox", "dashboard", "settings", "account", "accounts",
         "family", "members", "contacts", "contact", "demographics", "medications", "medication", "allergies",
         "immunisations", "immunisation", "vaccines", "observations", "pathology", "imaging", "radiology",
         "discharge", "admission", "ward", "round", "handover", "clinic", "centre", "center", "practice", "health",
         "medical", "hospital", "services", "service", "group", "unit", "department", "cloud", "portal", "form",
         "print", "edit", "save", "cancel", "close", "search", "new", "open", "recent", "tasks", "task",
         "request", "requests", "prescription", "script", "invoice", "billing", "payment", "queue", "waiting",
         "room", "status", "home", "help", "sign", "login", "logout", "welcome", "today", "date", "time", "dear",
         "hi", "hello", "thanks", "regards", "sincerely", "yours", "attn", "parent", "guardian", "relationship",
         // addresses
         "st", "street", "rd", "road", "ave", "avenue", "lane", "ln", "way", "court", "ct", "place", "pl",
         "crescent", "cres", "terrace", "tce", "highway", "hwy", "parade", "pde", "boulevard", "blvd", "close",
         "square", "unit", "flat", "level", "suite", "po", "box", "vic", "nsw", "qld", "tas", "act"});
    return s;
}

bool all_caps(const QString& w)
{
    bool letter = false;
    for (QChar c : w) {
        if (c.isLower()) return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

std::optional<Person> person_in(const QString& cell)
{
    // A name has a capital and two words.
    if (cell.isEmpty() || std::none_of(cell.begin(), cell.end(), [](QChar c) { return c.isUpper(); }) ||
        (!cell.contains(u',') && std::none_of(cell.begin(), cell.end(), [](QChar c) { return c.isSpace(); })))
        return std::nullopt;
    QString s = cell;
    if (const qsizetype paren = s.indexOf(u'('); paren >= 0) s = s.left(paren);
    // Whatever follows a birth-date label inside the cell is not the name.
    static const auto RE_DOB_WORD = unicode_re(R"((?:\bD\.?\s?O\.?\s?B\.?(?![\p{L}])|\bdate\s+of\s+birth\b|\bborn\b).*$)",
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
    bool staff = false;
    // The name follows the last title: "Video consult with Ms Harriet BRIGHTWATER".
    for (qsizetype i = words.size() - 1; i >= 0; --i) {
        const QString w = norm_label(words[i]);
        if (staff_titles().contains(w) || personal_titles().contains(w)) {
            staff = staff_titles().contains(w);
            words = words.mid(i + 1);
            break;
        }
    }
    words.removeIf([](const QString& w) { return has_digit(w); });
    if (words.isEmpty()) return std::nullopt;
    // A name's words start with a capital, bar the particles ("van der",
    // "de la", "Ó"); running text and headings are not names.
    for (const QString& w : words) {
        const QString n = norm_label(w);
        if (!w[0].isUpper() && !particles().contains(lower(w)) && !particles().contains(n)) return std::nullopt;
        if (heading_words().contains(n)) return std::nullopt;
    }
    // Surname first without a comma, written in capitals: "D'ARCY Émilie-Josée".
    if (!s.contains(u',') && words.size() >= 2) {
        qsizetype caps = 0;
        while (caps < words.size() && all_caps(words[caps])) ++caps;
        bool rest_mixed = caps > 0 && caps < words.size();
        for (qsizetype i = caps; i < words.size() && rest_mixed; ++i) rest_mixed = !all_caps(words[i]);
        if (rest_mixed) words = words.mid(caps) + words.mid(0, caps);
    }
    QString name = tidy_name(words.join(u' '));
    // The test of a name looks past particles ("Tadhg Ó Briain") and a middle
    // initial ("WOOLCOTT, Ambrose K."); the name keeps them.
    QStringList core = split_ws(name);
    core.removeIf([](const QString& w) {
        return particles().contains(lower(w)) || (cp_length(w) == 1 && w[0].unicode() < 128);
    });
    if (name.isEmpty() || core.size() < 2) return std::nullopt;
    const QString core_name = core.join(u' ');
    if (!looks_like_person_name(core_name)) return std::nullopt;
    // The name shown keeps its particles; a middle initial goes only when the
    // whole name would not pass as one.
    if (core_name != name && !looks_like_person_name(name)) {
        QStringList shown = split_ws(name);
        shown.removeIf([](const QString& w) { return cp_length(w) == 1 && w[0].unicode() < 128; });
        name = shown.join(u' ');
    }
    return Person{name, staff};
}

bool holds_role(const Segment& s)
{
    return !s.label_only && role_labels().contains(s.label) && person_in(s.value).has_value();
}

QString key_of(const QString& name)
{
    const QStringList w = split_ws(lower(name));
    return w.isEmpty() ? QString() : w.front() + u' ' + w.back();
}


std::optional<ShownAge> age_in(const QString& text)
{
    static const auto RE_YEARS = unicode_re(R"((?<![\d/.:])(\d{1,3})\s*(?:y|yo|yrs?|years?)(?![\p{L}]))",
                                            QRegularExpression::CaseInsensitiveOption);
    static const auto RE_MONTHS = unicode_re(R"((?<![\d/.:])(\d{1,2})\s*(?:months?|mths?)(?![\p{L}]))",
                                             QRegularExpression::CaseInsensitiveOption);
    static const auto RE_DAYS = unicode_re(R"((?<![\d/.:])(\d{1,3})\s*days?(?![\p{L}]))",
                                           QRegularExpression::CaseInsensitiveOption);
    static const auto RE_AGE = unicode_re(R"(\bage\s*:?\s*(\d{1,3})\b(?!\s*(?:months?|mths?|days?|y)))",
                                          QRegularExpression::CaseInsensitiveOption);
    static const auto RE_SEX_AGE =
        unicode_re(R"((?:\b[MFX]\s*/\s*|\b(?:[MFX]|male|female)\s*,\s*)(\d{1,3})\b)", QRegularExpression::CaseInsensitiveOption);
    for (const auto& [re, unit] : {std::pair{&RE_YEARS, 'y'}, std::pair{&RE_AGE, 'y'}, std::pair{&RE_SEX_AGE, 'y'},
                                   std::pair{&RE_MONTHS, 'm'}, std::pair{&RE_DAYS, 'd'}}) {
        if (const auto m = re->match(text); m.hasMatch()) return ShownAge{m.captured(1).toInt(), unit};
    }
    return std::nullopt;
}

bool age_agrees(const QString& dob, const ShownAge& age, const QDate& today)
{
    const QDate born = parse_dmy(dob);
    if (!born.isValid()) return false;
    int months = (today.year() - born.year()) * 12 + today.month() - born.month();
    if (today.day() < born.day()) --months;
    switch (age.unit) {
    case 'y': return months / 12 == age.value;
    case 'm': return std::abs(months - age.value) <= 1;
    default: return std::abs(born.daysTo(today) - age.value) <= 1;
    }
}

bool sex_marker_of(const Line& line)
{
    for (const Segment& s : line.segs) {
        const QString n = norm_label(s.text);
        if (sex_words().contains(n) || ((s.label == u"sex" || s.label == u"gender") && !s.value.isEmpty())) return true;
        static const auto RE_SEX_PAREN = unicode_re(R"(\((?:M|F|X|Male|Female)[,)])");
        if (s.text.contains(u'(') && s.text.contains(RE_SEX_PAREN)) return true;
    }
    static const auto RE_SEX_SLASH = unicode_re(R"(\b[MFX]\s*/\s*\d{1,3}\b)");
    return line.text.contains(u'/') && line.text.contains(RE_SEX_SLASH);
}

bool sex_marker(const Line& line)
{
    if (!line.sex_memo) line.sex_memo = sex_marker_of(line);
    return *line.sex_memo;
}

// A bare number beside a sex marker is an age: "QUINLAN, Siobhan  F  62  05/09/1963".
std::optional<ShownAge> line_age_of(const Line& line)
{
    if (auto a = age_in(line.text)) return a;
    if (!sex_marker(line)) return std::nullopt;
    static const QRegularExpression RE_NUMBER(QStringLiteral("^\\d{1,3}$"));
    for (const Segment& s : line.segs)
        if (RE_NUMBER.match(s.text).hasMatch()) return ShownAge{s.text.toInt(), 'y'};
    return std::nullopt;
}

std::optional<ShownAge> line_age(const Line& line)
{
    if (!line.age_memo) line.age_memo = has_digit(line.text) ? line_age_of(line) : std::nullopt;
    return *line.age_memo;
}

// Cells from `from` on are only sex, age and record-number cells.
bool only_markers(const Line& line, std::size_t from)
{
    for (std::size_t k = from; k < line.segs.size(); ++k) {
        const Segment& c = line.segs[k];
        const QStringList w = split_ws(c.text);
        const bool id = !w.isEmpty() && (id_set().contains(norm_label(w.front())) || id_set().contains(c.label));
        if (!sex_words().contains(norm_label(c.text)) && !age_in(c.text) && !id && c.text != u"\u2640" &&
            c.text != u"\u2642")
            return false;
    }
    return true;
}

struct Found {
    QString name, key, dob, identifier;
    Strength strength = Strength::heading_name;
    bool staff = false;
    bool dob_unlabelled = false;  // the banner's own date, without a birth-date label
    qsizetype line = 0;
    qsizetype dob_line = -1;  // where the birth date was read
    QStringList notes;
};

// "July 21, 1949" as "21 July 1949", the order the date rules read.
QString day_first(const QString& text)
{
    static const auto RE_MONTH_FIRST = unicode_re(
        R"(\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)([a-z]*)\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})\b)",
        QRegularExpression::CaseInsensitiveOption);
    static const auto RE_ORDINAL = unicode_re(R"(\b(\d{1,2})(?:st|nd|rd|th)\b)", QRegularExpression::CaseInsensitiveOption);
    if (!has_digit(text)) return text;
    QString out = text;
    out.replace(RE_MONTH_FIRST, QStringLiteral("\\3 \\1\\2 \\4"));
    return out.replace(RE_ORDINAL, QStringLiteral("\\1"));
}

class PageReader {
public:
    PageReader(const QString& text, const Today& today) : lines_(read_lines(text)), today_(today)
    {
        found_.reserve(lines_.size());
        note_roles();
        note_rows();
    }

    PatientContext read();
    // Everyone the page names as a patient, one entry each, strongest first.
    std::vector<Found> people();
    // The one birth date the page labels outside roles and lists, and its line.
    std::pair<QString, qsizetype> page_dob() const;

private:
    void note_roles();
    void note_rows();
    void add(Found&& f);
    void labelled_candidates();
    void split_name_candidates();
    void banner_candidates();
    void name_over_dob_candidates();
    void heading_candidates();
    // The labelled birth date of line i after segment `from`, or empty.
    QString labelled_dob(qsizetype i, std::size_t from = 0) const;
    // The birth date that belongs to a name found on line i, segment s.
    void find_dob(Found& f, std::size_t seg) const;
    void find_identifier(Found& f) const;
    bool names_someone(qsizetype i) const;

    // Each cell's person, read once: a long page repeats the same cells.
    const std::optional<Person>& person(const QString& cell) const;
    std::vector<Line> lines_;
    const Today& today_;
    mutable QHash<QString, std::optional<Person>> persons_;
    QSet<QString> people_seen_;
    bool crowded() const { return people_seen_.size() >= MAX_PEOPLE; }
    mutable std::optional<std::pair<QString, qsizetype>> page_dob_;
    QSet<QString> role_keys_;
    QSet<QString> row_lines_;  // keys of list rows
    QSet<qsizetype> row_index_;
    bool people_table_ = false;
    std::vector<Found> found_;
};

void PageReader::note_roles()
{
    for (const Line& line : lines_) {
        for (const Segment& s : line.segs) {
            if (!s.label_only && role_labels().contains(s.label))
                if (const auto p = person(s.value)) role_keys_.insert(key_of(p->name));
            // "Declan O'Brien (husband)", "Kit Delaney (Physio)": someone described by their role.
            static const auto RE_ROLE_PAREN =
                unicode_re(R"(^([^()]+)\(\s*([\p{L}][\p{L}\s/]*)\s*\))", QRegularExpression::CaseInsensitiveOption);
            const QString cell = s.label.isEmpty() ? s.text : s.value;
            if (const auto m = cell.contains(u'(') ? RE_ROLE_PAREN.match(cell) : QRegularExpressionMatch(); m.hasMatch()) {
                const QString inside = norm_label(m.captured(2));
                // Sex, a courtesy title or a nickname in brackets is not a role.
                const bool title = personal_titles().contains(inside) || staff_titles().contains(inside);
                const bool nickname = m.captured(2).front().isUpper() && split_ws(m.captured(2)).size() == 1 &&
                                      !relation_words().contains(inside);
                if (!sex_words().contains(inside) && inside != u"child" && !title && !nickname)
                    if (const auto p = person(m.captured(1))) role_keys_.insert(key_of(p->name));
            }
            // Staff: a name after "Dr", "Nurse", "RN" ... anywhere on the page.
            const QString& named = s.label.isEmpty() ? s.text : s.value;
            const QStringList words = split_ws(named);
            const bool titled = std::any_of(words.begin(), words.end(), [](const QString& w) {
                return w.size() <= 10 && staff_titles().contains(norm_label(w));
            });
            if (titled)
                if (const auto& p = person(named); p && p->staff) role_keys_.insert(key_of(p->name));
        }
    }
}

void PageReader::note_rows()
{
    // Rows of a list: a name cell beside a date, an age or a time, with no
    // birth-date or patient label of its own. Two or more make a list.
    static const QRegularExpression RE_TIME(QStringLiteral("\\b\\d{1,2}:\\d{2}\\b"));
    QHash<QString, int> names;
    std::vector<std::pair<qsizetype, QString>> rows;
    bool in_table = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.header) {
            in_table = line.people_header;
            people_table_ = people_table_ || line.people_header;
            continue;
        }
        bool labelled = false;
        for (const Segment& s : line.segs)
            labelled = labelled || is_dob_label(s.label) || is_patient_label(s.label) ||
                       open_labels().contains(s.label);
        if (line.role) continue;
        const bool dated = !dates_in(line.text, today_).empty() || line_age(line) || RE_TIME.match(line.text).hasMatch();
        if (in_table && !labelled) {
            row_index_.insert(i);
            continue;
        }
        if (labelled || !dated) continue;
        for (const Segment& s : line.segs) {
            if (!s.label.isEmpty()) continue;
            if (const auto p = person(s.text); p && !p->staff) {
                rows.emplace_back(i, key_of(p->name));
                names[key_of(p->name)]++;
                break;
            }
        }
    }
    if (names.size() >= 2)
        for (const auto& [i, key] : rows) row_index_.insert(i);
}

bool PageReader::names_someone(qsizetype i) const
{
    const Line& line = lines_[static_cast<std::size_t>(i)];
    if (line.role) return true;
    for (const Segment& s : line.segs)
        if ((s.label.isEmpty() || is_patient_label(s.label)) && person(s.label.isEmpty() ? s.text : s.value))
            return true;
    return false;
}

QString PageReader::labelled_dob(qsizetype i, std::size_t from) const
{
    const Line& line = lines_[static_cast<std::size_t>(i)];
    for (std::size_t k = from; k < line.segs.size(); ++k) {
        const Segment& s = line.segs[k];
        if (is_dob_label(s.label))
            if (QString d = normalise_dob(day_first(s.value), today_); !d.isEmpty()) return d;
        // "Ms Isla MACGREGOR, DOB: 28/02/1970", "(DOB 30/04/1985)": a label inside a cell.
        if (s.label.isEmpty() || is_patient_label(s.label)) {
            static const auto RE_INNER_DOB =
                unicode_re(R"((?:\bD\.?\s?O\.?\s?B\.?|\bdate\s+of\s+birth|\bborn)(?![\p{L}])\s*:?\s*([^)]*))",
                           QRegularExpression::CaseInsensitiveOption);
            if (const auto m = RE_INNER_DOB.match(s.value); m.hasMatch())
                if (QString d = normalise_dob(day_first(m.captured(1)), today_); !d.isEmpty()) return d;
        }
    }
    return {};
}

const std::optional<Person>& PageReader::person(const QString& cell) const
{
    auto it = persons_.find(cell);
    if (it == persons_.end()) it = persons_.insert(cell, person_in(cell));
    return *it;
}

std::pair<QString, qsizetype> PageReader::page_dob() const
{
    if (!page_dob_) {
        QSet<QString> page;
        qsizetype where = -1;
        for (qsizetype j = 0; j < static_cast<qsizetype>(lines_.size()); ++j) {
            const Line& l = lines_[static_cast<std::size_t>(j)];
            if (l.role || row_index_.contains(j)) continue;
            if (QString d = labelled_dob(j); !d.isEmpty()) {
                page.insert(d);
                where = j;
            }
        }
        page_dob_ = page.size() == 1 ? std::pair{*page.begin(), where} : std::pair{QString(), qsizetype(-1)};
    }
    return *page_dob_;
}

void PageReader::find_dob(Found& f, std::size_t seg) const
{
    const qsizetype n = static_cast<qsizetype>(lines_.size());
    const Line& line = lines_[static_cast<std::size_t>(f.line)];
    qsizetype dob_line = f.line;
    // 1. A birth-date label on the name's own line, or the date in brackets
    //    right after the name: "HARTIGAN, Margaret (12/03/1948)".
    f.dob = labelled_dob(f.line, seg);
    if (f.dob.isEmpty() && seg < line.segs.size()) {
        // Only the date (and perhaps its label) in the brackets: "(last seen 02/03/2024)" is not a birth date.
        static const auto RE_NAME_PAREN = unicode_re(
            R"(^[^()\d]+\(\s*(?:(?:D\.?O\.?B\.?|born|b\.)\s*:?\s*)?([\d./\-\s]+|\d{1,2}\s+\p{L}+\.?\s+\d{4})\s*\))",
            QRegularExpression::CaseInsensitiveOption);
        const Segment& s = line.segs[seg];
        if (const auto m = RE_NAME_PAREN.match(s.label.isEmpty() ? s.text : s.value); m.hasMatch())
            f.dob = normalise_dob(m.captured(1), today_);
        // ... or in a cell of its own right after it: "Zoë-Ann JOSÉ  (04/09/1941)".
        if (f.dob.isEmpty() && seg + 1 < line.segs.size() && line.segs[seg + 1].text.startsWith(u'('))
            if (const auto m = RE_NAME_PAREN.match(QStringLiteral("x ") + line.segs[seg + 1].text); m.hasMatch())
                f.dob = normalise_dob(m.captured(1), today_);
    }
    // 2. The banner's own unlabelled date, beside its sex or age.
    if (f.dob.isEmpty() && (sex_marker(line) || line_age(line))) {
        for (std::size_t k = seg + 1; k < line.segs.size() && f.dob.isEmpty(); ++k) {
            const Segment& s = line.segs[k];
            if (!s.label.isEmpty()) continue;
            if (const QString d = normalise_dob(s.text, today_); plausible_unlabelled_dob(d, today_)) {
                f.dob = d;
                f.dob_unlabelled = true;
            }
        }
    }
    // 3. A birth-date label on the lines below, before anyone else is named.
    for (qsizetype j = f.line + 1; f.dob.isEmpty() && j < std::min(n, f.line + 1 + NEAR_LINES); ++j) {
        const Line& below = lines_[static_cast<std::size_t>(j)];
        if (below.role || below.header || row_index_.contains(j)) break;
        if (QString d = labelled_dob(j); !d.isEmpty()) {
            f.dob = d;
            dob_line = j;
            break;
        }
        // The banner's second line: "3/3/1941   85 y   F" under the name.
        if (j == f.line + 1 && sex_marker(below)) {
            const auto dates = dates_in(below.text, today_);
            const auto age = line_age(below);
            if (age && dates.size() == 1 && plausible_unlabelled_dob(dates.front().dmy, today_) &&
                age_agrees(dates.front().dmy, *age, today_.date())) {
                f.dob = dates.front().dmy;
                f.dob_unlabelled = true;
                dob_line = j;
                break;
            }
        }
        if (names_someone(j)) break;
    }
    // 4. The one birth date the page labels, when it labels only one.
    if (f.dob.isEmpty()) std::tie(f.dob, dob_line) = page_dob();
    // 5. The open record's own row: "Lucia Castellano 20/10/2015".
    if (f.dob.isEmpty() && f.strength == Strength::open_record) {
        for (qsizetype j = 0; j < n && f.dob.isEmpty(); ++j) {
            if (j == f.line) continue;
            const Line& l = lines_[static_cast<std::size_t>(j)];
            const auto dates = dates_in(l.text, today_);
            if (dates.size() != 1 || !l.segs.front().label.isEmpty()) continue;
            if (const auto p = person(l.segs.front().text); p && key_of(p->name) == f.key) {
                f.dob = dates.front().dmy;
                dob_line = j;
            }
        }
    }
    if (f.dob.isEmpty()) return;
    f.dob_line = dob_line;
    // The age shown beside the name must agree with the date.
    std::optional<ShownAge> age;
    for (qsizetype j = f.line; !age && j <= std::min(n - 1, std::max(dob_line, f.line + 1)); ++j) {
        const Line& l = lines_[static_cast<std::size_t>(j)];
        if (j != f.line && (l.role || names_someone(j))) break;
        age = line_age(l);
    }
    if (!age) return;
    if (!age_agrees(f.dob, *age, today_.date())) {
        // A labelled birth date stands, but the user is asked to check it; an
        // unlabelled date that disagrees is not a birth date at all.
        if (f.dob_unlabelled) {
            f.dob.clear();
            f.dob_unlabelled = false;
        } else {
            f.notes.append(QStringLiteral("the age shown (%1) does not match the date of birth %2 - check both")
                               .arg(age->value)
                               .arg(f.dob));
        }
    }
}

void PageReader::find_identifier(Found& f) const
{
    const qsizetype n = static_cast<qsizetype>(lines_.size());
    for (qsizetype j = f.line; j < std::min(n, f.line + 1 + NEAR_LINES); ++j) {
        for (const Segment& s : lines_[static_cast<std::size_t>(j)].segs) {
            QString value = s.value;
            QString label = s.label;
            // "MRN 5523018", "URN 882341" without a colon.
            if (label.isEmpty()) {
                const QStringList w = split_ws(s.text);
                if (w.size() >= 2 && id_set().contains(norm_label(w.front()))) {
                    label = norm_label(w.front());
                    value = w.mid(1).join(u' ');
                }
            }
            if (id_set().contains(label) && has_digit(value)) {
                f.identifier = strip(value);
                return;
            }
            // Inside a cell: "BRANNOCK, Ruth (04/09/1941) URN: 12345".
            static const auto RE_ID = unicode_re(
                R"(\b(?:URN|UR|MRN|NHI|IHI|CHI|Patient\s*No|Patient\s*ID)\b\.?\s*[:#]?\s*([A-Z0-9][A-Z0-9\-]{2,19})\b)",
                QRegularExpression::CaseInsensitiveOption);
            if (const auto m = RE_ID.match(s.text); m.hasMatch() && has_digit(m.captured(1))) {
                f.identifier = m.captured(1);
                return;
            }
        }
    }
}

void PageReader::add(Found&& f)
{
    f.key = key_of(f.name);
    people_seen_.insert(f.key);
    found_.push_back(std::move(f));
}

void PageReader::labelled_candidates()
{
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()) && !crowded(); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        // A row of a table is one of many: "Open record" in an audit log's
        // action column opens nothing on this page.
        if (line.header || line.table_row || line.role) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (s.label_only || !is_patient_label(s.label)) continue;
            const auto p = person(s.value);
            if (!p) continue;
            Found f;
            f.name = p->name;
            f.staff = p->staff;
            f.line = i;
            f.key = key_of(p->name);
            f.strength = open_labels().contains(s.label) ? Strength::open_record : Strength::labelled;
            find_dob(f, k);
            add(std::move(f));
            // The label's row goes on with other people: records side by side.
            for (std::size_t more = k + 1; more < line.segs.size() && line.segs[more].label.isEmpty(); ++more) {
                if (const auto other = person(line.segs[more].text)) {
                    Found g;
                    g.name = other->name;
                    g.line = i;
                    g.key = key_of(other->name);
                    g.strength = Strength::labelled;
                    add(std::move(g));
                }
            }
        }
    }
}

void PageReader::split_name_candidates()
{
    // "Surname: TE WHAREKURA" with "Given name: Aroha", anywhere outside a role.
    QString surname, given, middle;
    qsizetype at = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.role || line.header) continue;
        for (const Segment& s : line.segs) {
            if (s.label_only || s.value.isEmpty()) continue;
            QString* slot = surname_set().contains(s.label) ? &surname
                            : given_set().contains(s.label)  ? &given
                            : middle_set().contains(s.label) ? &middle
                                                             : nullptr;
            if (!slot || !slot->isEmpty()) continue;
            *slot = s.value;
            if (at < 0) at = i;
        }
    }
    if (surname.isEmpty() || given.isEmpty()) return;
    // Each part on its own: a long double surname would pass no whole-name test.
    const QString first = tidy_name(given + u' ' + middle);
    const QString last = tidy_name(surname);
    if (first.isEmpty() || last.isEmpty() || !looks_like_person_name(first.section(u' ', 0, 0) + u' ' + last.section(u' ', -1)))
        return;
    const QString name = first + u' ' + last;
    Found f;
    f.name = name;
    f.line = at;
    f.key = key_of(name);
    f.strength = Strength::labelled;
    find_dob(f, lines_[static_cast<std::size_t>(at)].segs.size());
    add(std::move(f));
}

void PageReader::banner_candidates()
{
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()) && !crowded(); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.header || line.role || line.table_row || row_index_.contains(i)) continue;
        // A banner line holds a date, or the sex and an age.
        if (!has_digit(line.text)) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (!s.label.isEmpty()) continue;
            const auto p = person(s.text);
            if (!p) continue;
            Found f;
            f.name = p->name;
            f.staff = p->staff;
            f.line = i;
            f.key = key_of(p->name);
            f.strength = Strength::banner;
            find_dob(f, k);
            // A banner carries the birth date on the name's own line; a
            // banner with the sex and age but no date is weaker evidence.
            if (!f.dob.isEmpty() && f.dob_line == i) {
                add(std::move(f));
            } else if (k == 0 && only_markers(line, 1) && sex_marker(line) && line_age(line)) {
                f.strength = Strength::name_with_age;
                add(std::move(f));
            }
            break;  // one name per banner line: the first
        }
    }
}

void PageReader::name_over_dob_candidates()
{
    const qsizetype n = static_cast<qsizetype>(lines_.size());
    for (qsizetype i = 0; i + 1 < n && !crowded(); ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.header || line.role || line.table_row || row_index_.contains(i)) continue;
        if (!line.segs.front().label.isEmpty()) continue;
        // A name has no digits, bar a note in brackets: "PIPER, Harold (last seen 02/03/2024)".
        static const auto RE_BRACKETS = unicode_re(R"(\([^)]*\))");
        if (has_digit(QString(line.segs.front().text).remove(RE_BRACKETS))) continue;
        // The name's line holds the name and at most its sex, age and number.
        if (!only_markers(line, 1)) continue;
        const auto p = person(line.segs.front().text);
        if (!p || p->staff) continue;
        Found f;
        f.name = p->name;
        f.line = i;
        f.key = key_of(p->name);
        f.strength = Strength::name_over_dob;
        find_dob(f, line.segs.size());
        // Only a date labelled within the lines right below makes it a banner.
        if (!f.dob.isEmpty() && f.dob_line > i && f.dob_line <= i + NEAR_LINES) add(std::move(f));
    }
}

void PageReader::heading_candidates()
{
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(lines_.size()), HEADING_LINES);
    for (qsizetype i = 1; i < n; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        const Line& above = lines_[static_cast<std::size_t>(i - 1)];
        if (line.segs.size() != 1 || !line.segs.front().label.isEmpty() || line.role || has_digit(line.text)) continue;
        if (above.segs.size() != 1 || person(above.text) || has_digit(above.text)) continue;
        const auto p = person(line.text);
        if (!p || p->staff) continue;
        Found f;
        f.name = p->name;
        f.line = i;
        f.key = key_of(p->name);
        f.strength = Strength::heading_name;
        add(std::move(f));
        return;
    }
}

double confidence_of(const Found& f)
{
    switch (f.strength) {
    case Strength::open_record: return 0.95;
    case Strength::labelled: return f.dob.isEmpty() ? 0.9 : 0.97;
    case Strength::banner: return f.dob_unlabelled ? 0.92 : 0.95;
    case Strength::name_over_dob: return 0.92;
    case Strength::heading_name: return 0.6;
    case Strength::name_with_age: return f.dob.isEmpty() ? 0.85 : 0.9;
    }
    return 0.0;
}

std::vector<Found> PageReader::people()
{
    labelled_candidates();
    split_name_candidates();
    banner_candidates();
    name_over_dob_candidates();

    // Relatives, contacts and staff are never the patient, unless the page
    // labels them as the patient; staff with a birth-date banner are patients.
    std::vector<Found> kept;
    kept.reserve(found_.size());
    for (Found& f : found_) {
        const bool labelled = f.strength >= Strength::labelled;
        if (role_keys_.contains(f.key) && !labelled && !(f.staff && !f.dob.isEmpty())) continue;
        if (f.staff && f.dob.isEmpty() && !labelled) continue;
        kept.push_back(std::move(f));
    }
    // One entry per person, the strongest evidence first.
    std::stable_sort(kept.begin(), kept.end(), [](const Found& a, const Found& b) { return a.strength > b.strength; });
    std::vector<Found> people;
    people.reserve(kept.size());
    QHash<QString, std::size_t> index;  // a list page names thousands
    for (Found& f : kept) {
        const auto same = index.constFind(f.key);
        if (same == index.cend()) {
            index.insert(f.key, people.size());
            people.push_back(std::move(f));
        } else if (Found& p = people[*same]; p.dob.isEmpty() && !f.dob.isEmpty()) {
            p.dob = f.dob;
        }
    }
    if (people.empty() && !people_table_ && row_index_.isEmpty()) {
        heading_candidates();
        for (Found& f : found_)
            if (f.strength == Strength::heading_name && !role_keys_.contains(f.key)) people.push_back(f);
    }

    return people;
}

PatientContext PageReader::read()
{
    const std::vector<Found> people = this->people();
    PatientContext rec;
    for (const Found& f : people) rec.candidates.push_back({f.name, f.dob, source_of(f.strength)});
    std::vector<const Found*> open;
    for (const Found& f : people)
        if (f.strength == Strength::open_record) open.push_back(&f);
    const Found* chosen = nullptr;
    if (open.size() == 1) {
        chosen = open.front();
    } else if (people.size() == 1) {
        chosen = &people.front();
    } else if (people.size() > 1) {
        QStringList names;
        for (const Found& f : people) names.append(f.name);
        rec.notes.append(QString::fromLatin1(SEVERAL_NOTE) + QStringLiteral(" (%1): open one patient's record, or type "
                                                                            "the details")
                                                                 .arg(names.join(QStringLiteral(", "))));
        return rec;
    }
    if (!chosen) {
        rec.notes.append(people_table_ || !row_index_.isEmpty() ? QString::fromLatin1(LIST_NOTE)
                                                                : QStringLiteral("no patient-shaped text found"));
        return rec;
    }
    Found f = *chosen;
    find_identifier(f);
    rec.name = f.name;
    rec.dob = f.dob;
    rec.identifier = f.identifier;
    rec.confidence = confidence_of(f);
    if (!f.notes.isEmpty()) rec.confidence = std::min(rec.confidence, 0.8);
    rec.source = source_of(f.strength);
    rec.patient_open = true;
    rec.notes += f.notes;
    if (f.strength == Strength::heading_name)
        rec.notes.append(QStringLiteral("the name stands alone under a heading: check that it is the patient's"));
    return rec;
}

}  // namespace

bool explains_no_name(const QString& note)
{
    return note.startsWith(QLatin1String(SEVERAL_NOTE)) || note == QLatin1String(LIST_NOTE);
}

QString dob_for_name(const QString& text, const QString& name, const Today& today)
{
    if (text.isEmpty() || name.isEmpty()) return {};
    const QString key = key_of(name);
    PageReader reader(text, today);
    const std::vector<Found> people = reader.people();
    for (const Found& f : people)
        if (f.key == key) return f.dob;
    // A page that names no one may still label one birth date: the record
    // whose title named the person.
    return people.empty() ? reader.page_dob().first : QString();
}

PatientContext read_page_evidence(const QString& text, const Today& today)
{
    if (text.isEmpty()) {
        PatientContext rec;
        rec.notes.append(QStringLiteral("empty text"));
        return rec;
    }
    PatientContext rec = PageReader(text, today).read();
    rec.raw = cp_left(text, RAW_CHARS);
    rec.full_text = cp_left(text, FULL_TEXT_CHARS);
    return rec;
}

}  // namespace kestrova::context
