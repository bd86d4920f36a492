// The annotation's marks: who on the page is someone other than the patient,
// which lines are rows of a list, and whether the record shown is open and live.
#include "page.h"

#include "cloud_context/dates.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/names.h"
#include "cloud_context/text.h"

#include <QHash>

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

// A word of the text is a staff title: "Dr", "Nurse", "RN". Only short
// words are asked.
bool staff_titled(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        while (i < n && is_space(text[i].unicode())) ++i;
        const qsizetype start = i;
        while (i < n && !is_space(text[i].unicode())) ++i;
        if (i > start && i - start <= 10 && norm_in(staff_titles(), QStringView(text).sliced(start, i - start))) return true;
    }
    return false;
}

// "Declan O'Brien (husband)", "Kit Delaney (Physio)": someone described by
// their role. Sex, a courtesy title or a nickname in brackets is not a role.
void mark_role_in_brackets(const Page& page, const QString& cell, Marks& marks)
{
    static const auto RE_ROLE_PAREN =
        unicode_re(R"(^([^()]+)\(\s*([\p{L}][\p{L}\s/]*)\s*\))", QRegularExpression::CaseInsensitiveOption);
    const auto m = match_if(cell.contains(u'('), RE_ROLE_PAREN, cell);
    if (!m.hasMatch()) return;
    const QString inside = norm_label(m.captured(2));
    const bool title = personal_titles().contains(inside) || staff_titles().contains(inside);
    const bool nickname = m.captured(2).front().isUpper() && word_count(m.captured(2)) == 1 && !relation_words().contains(inside);
    if (!sex_words().contains(inside) && inside != u"child" && !title && !nickname)
        if (const auto p = page.person(m.captured(1))) marks.role_keys.insert(key_of(p->name));
}

// A time of day, "9:05" or "14:30", as a word of its own (ASCII digits).
bool clock_time_in(const QString& text)
{
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto word = [&](QChar c) { return digit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    const qsizetype n = text.size();
    for (qsizetype c = text.indexOf(u':'); c >= 0; c = text.indexOf(u':', c + 1)) {
        if (c < 1 || !digit(text[c - 1]) || c + 2 >= n || !digit(text[c + 1]) || !digit(text[c + 2])) continue;
        if (c + 3 < n && word(text[c + 3])) continue;
        // One digit or two before the colon, with no word character before them.
        const qsizetype start = c >= 2 && digit(text[c - 2]) ? c - 2 : c - 1;
        if (start > 0 && word(text[start - 1])) continue;
        return true;
    }
    return false;
}

void mark_roles(const Page& page, const QString&, Marks& marks)
{
    for (const Line& line : page.lines()) {
        for (const Segment& s : line.segs) {
            if (!s.label_only && role_labels().contains(s.label))
                if (const auto p = page.person(s.value)) marks.role_keys.insert(key_of(p->name));
            const QString& cell = s.label.isEmpty() ? s.text : s.value;
            mark_role_in_brackets(page, cell, marks);
            // "NAIVALU, Josaia<tab>Husband": a row whose cell beside the name is the relation.
            const QString relation = s.label_only ? s.label : s.label.isEmpty() ? norm_label(s.text) : QString();
            if (&s != &line.segs.front() && word_count(s.text) <= 2 && relation_words().contains(relation) &&
                line.segs.front().label.isEmpty())
                if (const auto p = page.person(line.segs.front().text)) marks.role_keys.insert(key_of(p->name));
            // "Baby of Aroha SMITH": a newborn's record named after the mother, who is not the patient.
            static const auto RE_BABY_OF = unicode_re(R"(^baby\s+of\s+(.+)$)", QRegularExpression::CaseInsensitiveOption);
            if (cell.startsWith(QLatin1String("baby"), Qt::CaseInsensitive))
                if (const auto m = RE_BABY_OF.match(cell); m.hasMatch())
                    if (const auto p = page.person(m.captured(1))) marks.mothers.insert(key_of(p->name));
            // Staff: a name after "Dr", "Nurse", "RN" ... anywhere on the page.
            if (staff_titled(cell))
                if (const auto& p = page.person(cell); p && p->staff) marks.role_keys.insert(key_of(p->name));
        }
    }
}

// "Mother / Whaea", "Parent / Carer", "Next of kin" on a line of its own:
// the person on the lines right below is that relative.
void mark_relation_headings(const Page& page, const QString&, Marks& marks)
{
    for (qsizetype i = 0; i + 1 < page.size(); ++i) {
        const Line& line = page.line(i);
        if (line.text.size() > 40 || line.segs.size() != 1 || has_digit(line.text)) continue;
        if (!line.segs.front().label.isEmpty() && !line.segs.front().label_only) continue;
        const QStringList parts = line.text.split(QRegularExpression(QStringLiteral(R"(\s*[/&|]\s*|\s+or\s+)")), Qt::SkipEmptyParts);
        bool relation = false, short_parts = true;
        for (const QString& part : parts) {
            const QString n = norm_label(part);
            static const QSet<QString> contacts = {QStringLiteral("next of kin"), QStringLiteral("emergency contact"),
                                                   QStringLiteral("account holder"), QStringLiteral("main member"),
                                                   QStringLiteral("primary contact")};
            relation = relation || relation_words().contains(n) || contacts.contains(n);
            short_parts = short_parts && word_count(part) <= 3;
        }
        if (!relation || !short_parts) continue;
        // The first person named on the two lines below.
        for (qsizetype j = i + 1; j < std::min(page.size(), i + 3); ++j) {
            const Segment& s = page.line(j).segs.front();
            if (const auto p = page.person(s.label.isEmpty() ? s.text : s.value)) {
                marks.role_keys.insert(key_of(p->name));
                break;
            }
        }
    }
}

// A block about someone who is not the open record: a result not yet
// matched to a patient ("Report for:"), a request or an application from
// someone ("Request from:", "Applicant"). Its lines run to the next heading
// or empty-looking break, a few lines at most.
void mark_other_forms(const Page& page, const QString& text, Marks& marks)
{
    static const auto RE_BLOCK = unicode_re(
        R"(^(?:match\s+incoming\s+(?:result|report|document|message)s?|(?:a|the|this)\s+(?:result|report|document|message)\s+from\s+.{1,60}\s+could\s+not\s+be\s+matched|report(?:ed)?\s+for|result\s+for|request(?:ed)?\s+from|request\s+for\s+registration|applicant(?:'s)?(?:\s+details)?|(?:new\s+)?registration\s+request|as\s+received\s+from\s+the\s+lab(?:oratory)?|(?:lab|laboratory)(?:'s)?\s+(?:details|version|patient\s+details))\b\s*:?)",
        QRegularExpression::CaseInsensitiveOption);
    constexpr qsizetype BLOCK_LINES = 6;
    // The patterns are asked only of lines starting with one of their first words.
    static const QSet<QString> FIRST_WORDS = {
        QStringLiteral("match"),  QStringLiteral("a"),         QStringLiteral("the"),       QStringLiteral("this"),
        QStringLiteral("report"), QStringLiteral("reported"),  QStringLiteral("result"),    QStringLiteral("request"),
        QStringLiteral("requested"), QStringLiteral("applicant"), QStringLiteral("applicant's"), QStringLiteral("new"),
        QStringLiteral("registration"), QStringLiteral("as"), QStringLiteral("lab"), QStringLiteral("lab's"),
        QStringLiteral("laboratory"), QStringLiteral("search"), QStringLiteral("results"), QStringLiteral("patients"),
        QStringLiteral("patient"), QStringLiteral("split"), QStringLiteral("close"), QStringLiteral("side"),
        QStringLiteral("side-by-side")};
    const auto first_word = [](const QString& t) {
        qsizetype end = 0;
        while (end < t.size() && end < 16 && !t[end].isSpace() && t[end] != u':') ++end;
        return t.left(end).toLower();
    };
    std::vector<qsizetype> asked;
    for (qsizetype i = 0; i < page.size(); ++i)
        if (FIRST_WORDS.contains(first_word(page.line(i).text))) asked.push_back(i);
    for (const qsizetype i : asked) {
        if (!page.line(i).text.contains(RE_BLOCK)) continue;
        marks.other_lines.insert(i);
        for (qsizetype j = i + 1; j < std::min(page.size(), i + 1 + BLOCK_LINES); ++j) {
            marks.other_lines.insert(j);
        }
    }
    // The whole page is about someone who is not the open record.
    static const auto RE_NOT_RECORD = unicode_re(
        R"(\b(?:not\s+(?:yet\s+)?matched(?:\s+to\s+a\s+patient)?|unmatched\s+(?:result|report|document|request)s?|no\s+patient\s+(?:record\s+)?is\s+open|details\s+do\s+not\s+match|does\s+not\s+match\s+(?:this|the)\s+(?:patient|record)|my\s+(?:profile|account)|account\s+(?:settings|profile)|user\s+profile|sample\s+patient|example\s+patient|template\s+(?:editor|preview)|preview(?:ing)?\s+with\s+sample\s+data)\b)",
        QRegularExpression::CaseInsensitiveOption);
    // Search results: the record is not open until one is chosen.
    static const auto RE_SEARCH = unicode_re(R"(^(?:search\s+results|results\s+for|patients?\s+found)\b)",
                                             QRegularExpression::CaseInsensitiveOption);
    for (const qsizetype i : asked)
        if (const Line& l = page.line(i); l.text.size() <= 80 && l.text.contains(RE_SEARCH)) {
            marks.not_the_record = QStringLiteral("the page shows search results, so the record is not open yet: open the patient's record, then press again");
            return;
        }
    // Two records shown side by side: neither is the one the label is for
    // until the user says so.
    static const auto RE_SIDE_BY_SIDE = unicode_re(R"(^(?:split\s+view|close\s+split|side[\s-]+by[\s-]+side(?:\s+view)?)$)",
                                                   QRegularExpression::CaseInsensitiveOption);
    for (const qsizetype i : asked)
        if (const Line& l = page.line(i); l.text.size() <= 30 && l.text.contains(RE_SIDE_BY_SIDE)) {
            marks.not_the_record = QStringLiteral("the page shows two records side by side: choose the patient, or close one and press again");
            return;
        }
    if (const auto m = RE_NOT_RECORD.match(text); m.hasMatch())
        marks.not_the_record = QStringLiteral("the page says \"%1\": it is not an open patient record, so check whose details these are").arg(m.captured(0));
}

void mark_rows(const Page& page, const QString&, Marks& marks)
{
    // Rows of a list: a name cell beside a date, an age or a time, with no
    // birth-date or patient label of its own. Two or more make a list.
    QHash<QString, int> names;
    std::vector<std::pair<qsizetype, QString>> rows;
    bool in_table = false;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const Line& line = page.line(i);
        if (line.header) {
            in_table = line.people_header;
            marks.people_table = marks.people_table || line.people_header;
            continue;
        }
        bool labelled = false;
        for (const Segment& s : line.segs)
            labelled = labelled || is_dob_label(s.label) || is_patient_label(s.label) || open_labels().contains(s.label);
        // "Mrs Mariam HADDAD · 36 yrs · DOB 28 Feb 1990": a birth-date label inside a cell.
        labelled = labelled || !page.labelled_dob(i).isEmpty();
        if (line.role) continue;
        if (in_table && !labelled) {
            marks.row_index.insert(i);
            continue;
        }
        if (labelled || !(has_date(line.text, page.today()) || line_age(line) || clock_time_in(line.text))) continue;
        for (const Segment& s : line.segs) {
            if (!s.label.isEmpty()) continue;
            if (const auto p = page.person(s.text); p && !p->staff) {
                rows.emplace_back(i, key_of(p->name));
                names[key_of(p->name)]++;
                break;
            }
        }
    }
    if (names.size() >= 2)
        for (const auto& [i, key] : rows) marks.row_index.insert(i);
}

void mark_elsewhere(const Page& page, const QString& text, Marks& marks)
{
    // "Open record", "Open chart", "Double-click a row or press Open record":
    // the record is somewhere else, and this is a list, a panel or a card.
    static const auto RE_OPEN_BUTTON = unicode_re(
        R"(^(?:.{0,60}\b(?:press|click|select|choose)\s+)?open\s+(?:(?:patient|client)(?:\s+(?:record|chart|file))?|record|chart|file)\.?$)",
        QRegularExpression::CaseInsensitiveOption);
    // A duplicate or a record replaced by another: never the one to label from.
    static const auto RE_NOT_LIVE = unicode_re(
        R"(\b(?:merge\s+(?:duplicate|patient|record)s?|possible\s+duplicates?|duplicate\s+(?:patient|record)s?|entered\s+in\s+error|use\s+the\s+(?:live|active|correct)\s+record|(?:record|patient)\s+(?:is\s+)?(?:inactive|dormant|merged))\b)",
        QRegularExpression::CaseInsensitiveOption);
    marks.not_live = text.contains(RE_NOT_LIVE);
    // The button's pattern is asked only of short cells with its word: most hold none.
    for (qsizetype i = 0; i < page.size(); ++i)
        for (const Segment& s : page.line(i).segs)
            if (s.text.size() <= 80 && (s.text.contains(QStringLiteral("pen")) || s.text.contains(QStringLiteral("PEN"))) &&
                s.text.contains(RE_OPEN_BUTTON)) {
                // "Open patient" over a name is the heading of the open record, not a button.
                const bool heading = !s.text.contains(QRegularExpression(QStringLiteral("(?i)record|chart|file"))) &&
                                     (page.names_someone(i) || (i + 1 < page.size() && page.names_someone(i + 1)));
                if (!heading) marks.open_buttons.push_back(i);
            }
}

QStringList marked_people(const Page& page)
{
    const QSet<QString> keys = page.marks().role_keys + page.marks().mothers;
    QStringList out(keys.begin(), keys.end());
    out.sort();
    return out;
}

QStringList marked_rows(const Page& page)
{
    QStringList out;
    for (qsizetype i = 0; i < page.size(); ++i)
        if (page.row(i)) out.append(page.line(i).text);
    if (page.marks().people_table) out.append(QStringLiteral("a table of people"));
    return out;
}

QStringList marked_other_forms(const Page& page)
{
    QStringList out;
    for (qsizetype i = 0; i < page.size(); ++i)
        if (page.marks().other_lines.contains(i)) out.append(page.line(i).text);
    if (!page.marks().not_the_record.isEmpty()) out.append(QStringLiteral("not the record"));
    return out;
}

QStringList marked_elsewhere(const Page& page)
{
    QStringList out;
    for (const qsizetype i : page.marks().open_buttons) out.append(page.line(i).text);
    if (page.marks().not_live) out.append(QStringLiteral("not live"));
    return out;
}

}  // namespace

const std::vector<Mark>& mark_rules()
{
    static const std::vector<Mark> list = {
        {"someone-else", mark_roles, marked_people,
         {
             {"Next of kin: Anna Brannock", "anna brannock"},
             {"Declan O'Brien (husband)", "declan o'brien"},
             {"Family\nKAUFUSI, Sione\tHusband\nKAUFUSI, Ana\tDaughter", "sione kaufusi"},
             {"Baby of Aroha SMITH\nDOB: 02/06/2026", "aroha smith"},
             {"Seen by Dr Tom Nguyen", "tom nguyen"},
             // Sex or a nickname in brackets is not a role.
             {"Ruth Brannock (F)"},
             {"Robert Lane (Bob)"},
         }},
        {"relation-heading", mark_relation_headings, marked_people,
         {
             {"Mother / Guardian\nPARATA, Huia Ann\nDOB 03-02-1990", "huia parata"},
             {"Next of kin\nLeon Farrugia", "leon farrugia"},
             // A heading that is not a relation.
             {"Notes\nPARATA, Huia Ann\nDOB 03-02-1990"},
         }},
        {"other-forms", mark_other_forms, marked_other_forms,
         {
             {"Report for: TREVELYAN, Ross\nDOB: 02/02/1962", "DOB: 02/02/1962"},
             {"Applicant details\nName: Imogen Carr", "Name: Imogen Carr"},
             {"Registration request - not yet matched to a patient", "not the record"},
             {"My profile\nName: Dr Lena Ortiz", "not the record"},
             {"Letter template editor - sample patient shown", "not the record"},
             {"Search results for \"wang\"\nWANG, Li\nDOB: 02/02/1990\nOpen", "not the record"},
             {"Match incoming result\nA result from Northside Lab could not be matched automatically.\n\tOn the result\tIn record\n"
              "Name\tWANG, LI\tWANG, Li\nDOB\t02/02/1991\t02/02/1990",
              "Name\tWANG, LI\tWANG, Li"},
             {"Split view\nWANG, Li\nDOB: 02/02/1990\nWANG, Bo\nDOB: 01/05/2026", "not the record"},
             // A report about the open record, and a request the record makes.
             {"Reports\nFBC 02/06/2026 normal"},
             {"Requested by Dr Lena Ortiz"},
         }},
        {"list-rows", mark_rows, marked_rows,
         {
             {"Ruth Brannock 04/09/1941\nTane Wiremu 12/01/1960", "Ruth Brannock 04/09/1941"},
             {"09:15 Ruth Brannock\n09:30 Tane Wiremu", "09:30 Tane Wiremu"},
             // A banner's line with its birth date labelled inside a cell is not a row.
             {"Mr Callum REID · 41 yrs · DOB 3 Mar 1985 · M\n11:30 · Joseph AZZI · phone\n11:45 · Ana LOPEZ · video",
              "11:30 · Joseph AZZI · phone"},
             // One person's lines are not a list.
             {"Ruth Brannock 04/09/1941\nRuth Brannock 85y"},
             {"Patient: Ruth Brannock 04/09/1941\nPatient: Tane Wiremu 12/01/1960"},
         }},
        {"not-opened", mark_elsewhere, marked_elsewhere,
         {
             {"Ruth Brannock\nOpen record", "Open record"},
             {"Ruth Brannock\nDOB 04/09/1941\nOpen patient", "Open patient"},
             {"Double-click a row or press Open patient record", "Double-click a row or press Open patient record"},
             {"Possible duplicate patient: use the live record", "not live"},
             {"Reopened the record after review"},
             {"Open patient\nRuth Brannock\nDOB 04/09/1941"},
         }},
    };
    return list;
}

}  // namespace kestrova::cloud_context::evidence
