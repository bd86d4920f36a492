#include "page_lines.h"

#include "dates.h"
#include "labelled_fields.h"
#include "names.h"
#include "text.h"

#include <algorithm>

namespace kestrova::cloud_context::page {

Segment parse_segment(const QString& raw)
{
    static const auto RE_DOB_LEAD = unicode_re(
        R"(^(?:D\.?\s?O\.?\s?B\.?|date\s+of\s+birth|birth\s*date|born(?=\s*[:\-]?\s*(?:\d|$))|n[ée]e?\s+le|n[ée]\(e\)\s+le|DDN)(?![\p{L}])\s*[:\-]?\s*)",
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
    // Every birth-date lead opens "do", "d.", d and a blank, "da", "dd", "bi",
    // "bo", "ne" or "né": other cells are not asked.
    const auto may_lead = [](const QString& t) {
        if (t.size() < 2) return false;
        const char16_t a = t[0].toLower().unicode(), b = t[1].toLower().unicode();
        if (a == u'd') return b == u'o' || b == u'.' || is_space(b) || b == u'a' || b == u'd';
        if (a == u'b') return b == u'i' || b == u'o';
        return a == u'n' && (b == u'e' || b == u'\u00E9');
    };
    if (const auto m = match_if(may_lead(s.text), RE_DOB_LEAD, s.text); m.hasMatch()) {
        s.label = QStringLiteral("dob");
        s.value = strip(s.text.mid(m.capturedEnd()));
        s.label_only = s.value.isEmpty();
        return s;
    }
    if (!has_digit(s.text)) {
        if (norm_in(known_label_set(), s.text)) {
            s.label = norm_label(s.text);
            s.value.clear();
            s.label_only = true;
        }
    }
    return s;
}

// The cells of a line: it is cut at a tab, at a bar, middle dot or bullet
// with any blanks around it, at an en or em dash with blanks on both sides,
// and at a run of two or more blanks. Written out by hand: a long page has
// tens of thousands of cuts, and a pattern's match per cut cost more than
// the rest of the line's reading.
namespace {

// Where each cell of the line starts and how long it is.
std::vector<std::pair<qsizetype, qsizetype>> cell_spans(const QString& line)
{
    const auto blank = [](QChar c) { return is_space(c.unicode()); };
    const auto bar = [](QChar c) { return c == u'|' || c == u'\u00B7' || c == u'\u2022'; };
    const auto dash = [](QChar c) { return c == u'\u2013' || c == u'\u2014'; };
    std::vector<std::pair<qsizetype, qsizetype>> cells;
    const qsizetype n = line.size();
    qsizetype start = 0;
    qsizetype p = 0;
    while (p < n) {
        qsizetype cut_end = -1;
        if (line[p] == u'\t') {
            cut_end = p + 1;
        } else {
            qsizetype q = p;
            while (q < n && blank(line[q])) ++q;
            const bool dashed = q > p && q + 1 < n && dash(line[q]) && blank(line[q + 1]);
            if (q < n && (bar(line[q]) || dashed)) {
                cut_end = q + 1;
                while (cut_end < n && blank(line[cut_end])) ++cut_end;
            } else if (q - p >= 2) {
                cut_end = q;
            }
        }
        if (cut_end < 0) {
            ++p;
            continue;
        }
        if (p > start) cells.emplace_back(start, p - start);
        start = p = cut_end;
    }
    if (start < n) cells.emplace_back(start, n - start);
    return cells;
}

// Whether a b of the text can end "DOB" (an o before it, perhaps with a dot
// and a blank between) or start "birth" or "born": most cells have none.
bool may_hold_dob_word(const QString& t)
{
    const auto low = [&](qsizetype i) { return i >= 0 && i < t.size() ? t[i].toLower().unicode() : u'\0'; };
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (low(i) != u'b') continue;
        qsizetype k = i - 1;
        if (k >= 0 && is_space(t[k].unicode())) --k;
        if (low(k) == u'.') --k;
        if (low(k) == u'o') return true;
        if (low(i + 1) == u'i' && low(i + 2) == u'r' && low(i + 3) == u't' && low(i + 4) == u'h') return true;
        if (low(i + 1) == u'o' && low(i + 2) == u'r' && low(i + 3) == u'n') return true;
    }
    return false;
}

}  // namespace

std::vector<Segment> split_line(const QString& line)
{
    // "Ruth Brannock - DOB: 04/09/2025": the name and its date are two cells.
    static const auto RE_NAME_THEN_DOB = unicode_re(
        R"(^([^:]*\p{L}[^:]*?)\s*[\-,]?\s+((?:D\.?\s?O\.?\s?B\.?|date\s+of\s+birth|born(?=\s*[:\-]?\s*\d))(?![\p{L}]).*)$)",
        QRegularExpression::CaseInsensitiveOption);
    // "Patient - Ruth Brannock": a dash standing for the colon.
    static const auto RE_DASH_LABEL =
        unicode_re(R"(^(patient|pt|client|resident)\s+[\-\x{2013}]\s+(.+)$)", QRegularExpression::CaseInsensitiveOption);
    std::vector<Segment> segs;
    for (const auto& [at, size] : cell_spans(line)) {
        const QStringView part = stripped(QStringView(line).sliced(at, size));
        if (part.isEmpty()) continue;
        // The whole line as one cell is shared, not copied.
        QString t = part.size() == line.size() ? line : part.toString();
        // Asked only of cells with a dash and a lead of the right letter.
        const bool may_dash = QStringLiteral("pcrPCR").contains(t[0]) &&
                              (t.contains(u'-') || t.contains(u'\u2013'));
        if (const auto m = match_if(may_dash, RE_DASH_LABEL, t); m.hasMatch())
            t = m.captured(1) + QStringLiteral(": ") + m.captured(2);
        // Asked only of cells that hold a birth-date word: the pattern would
        // otherwise try every split of a long cell.
        static const auto RE_DOB_ANYWHERE =
            unicode_re(R"(\b(?:D\.?\s?O\.?\s?B|date\s+of\s+birth|born)(?![\p{L}]))", QRegularExpression::CaseInsensitiveOption);
        // The word comes after a name and a blank, so from the third character
        // on (the fourth when the third is the second half of a surrogate pair).
        const qsizetype from = t.size() > 2 && t[2].isLowSurrogate() ? 3 : 2;
        const bool dob_word = t.size() <= MAX_NAME_CELL_CHARS && may_hold_dob_word(t) &&
                              RE_DOB_ANYWHERE.match(t, from).hasMatch();
        if (const auto m = match_if(dob_word, RE_NAME_THEN_DOB, t);
            m.hasMatch() && !m.captured(1).trimmed().isEmpty() && t.contains(u':') == m.captured(2).contains(u':')) {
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
    // One pass: a line of thousands of cells is not shifted once per pair.
    std::vector<Segment> paired;
    paired.reserve(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) {
        Segment s = std::move(segs[i]);
        if (s.label_only && i + 1 < segs.size() && segs[i + 1].label.isEmpty()) {
            s.value = segs[i + 1].text;
            s.label_only = false;
            ++i;
        }
        paired.push_back(std::move(s));
    }
    segs = std::move(paired);
}

// Words of a heading that opens a section about someone else.
const std::vector<const char*>& role_section_words()
{
    static const std::vector<const char*> w = {"next of kin", "guardian", "partner", "emergency", "carer", "parent",
                                               "relative", "family", "whanau", "whnau", "spouse", "attorney", "representative",
                                               "mother", "father", "submitter", "submitted by", "requester", "on behalf"};
    return w;
}

// The name of an icon drawn by an icon font ("cake", "arrow_back",
// "more_vert"): the page's text holds the name, the screen shows a picture.
// A sex or a label written in lower case is not one.
bool icon_word(const QString& t)
{
    if (t.size() < 3 || t.size() > 30 || !t[0].isLower()) return false;
    for (QChar c : t)
        if (!((c >= u'a' && c <= u'z') || c == u'_')) return false;
    const QString n = norm_label(t);
    if (sex_words().contains(n) || is_known_label(n) || is_dob_label(n) || n == u"born") return false;
    // A section about someone else may be headed in lower case: "whanau", "relatives".
    return std::none_of(role_section_words().begin(), role_section_words().end(),
                        [&](const char* w) { return n.contains(QLatin1String(w)); });
}

// A name in quotes, alone: the preferred name shown beside the legal one.
bool nickname(const QString& t)
{
    if (t.isEmpty()) return false;
    if (const QChar c = t[0]; c != u'"' && c != u'\'' && c != u'\u201C' && c != u'\u2018' && c != u'(') return false;
    static const auto RE_QUOTED = unicode_re(R"(^\(?["\x{201C}'\x{2018}][\p{L}][\p{L}\s.\-']{0,30}["\x{201D}'\x{2019}]\)?$)");
    return t.size() <= 40 && t.contains(RE_QUOTED);
}

namespace {

// Column headings: short words without digits, two of them known as headings.
void mark_header(Line& line)
{
    bool header = true;
    int known = 0;
    for (const Segment& s : line.segs) {
        header = header && !has_digit(s.text) && (s.label.isEmpty() || s.label_only) && word_count(s.text) <= 3;
        if (norm_in(column_words(), s.text) || norm_in(known_label_set(), s.text)) ++known;
        else if (header && person_in(s.text)) header = false;  // "Family name<TAB>MacAULEY<TAB>Given name(s)<TAB>..."
    }
    line.header = header && known >= 2 && 2 * known >= static_cast<int>(line.segs.size());
    if (header)
        for (const Segment& s : line.segs) line.people_header = line.people_header || norm_in(person_columns(), s.text);
}

// The page's lines, each split into its cells. Lines end at line breaks of
// any kind; a bar is a cell of a banner here, not the end of a line.
std::vector<Line> lines_of(const QString& text)
{
    std::vector<Line> lines;
    const auto line_break = [](char16_t c) {
        return c == u'\r' || c == u'\n' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
               c == 0x2028 || c == 0x2029;
    };
    const qsizetype size = text.size();
    for (qsizetype from = 0; from < size;) {
        qsizetype to = from;
        while (to < size && !line_break(text[to].unicode())) ++to;
        const QString t = stripped(QStringView(text).sliced(from, to - from)).toString();
        from = to + 1;
        if (t.isEmpty() || icon_word(t) || nickname(t)) continue;
        Line line;
        line.text = t;
        line.segs = split_line(t);
        if (line.segs.empty()) continue;  // a line of bars and blanks only: nothing to read, and no cell to ask
        if (line.segs.size() >= 3 && !has_digit(t)) mark_header(line);
        if (!line.header) pair_cells(line.segs);
        for (const Segment& s : line.segs)
            line.role = line.role || holds_role(s) || (line.segs.size() > 1 && norm_in(relation_words(), s.text));
        lines.push_back(std::move(line));
    }
    return lines;
}

// A section about someone else: "Next of Kin / Enduring Guardian", "Birth
// partner". Its lines, up to the next heading, speak of that person.
void mark_role_sections(std::vector<Line>& lines)
{
    bool in_role_section = false;
    for (Line& line : lines) {
        const bool heading = line.segs.size() == 1 && !has_digit(line.text) &&
                             (line.segs[0].label.isEmpty() || line.segs[0].label_only) && word_count(line.text) <= 6;
        if (heading) {
            const QString n = norm_label(line.text);
            in_role_section = false;
            // A breadcrumb or a heading about the record itself ("Family &
            // children > Child record", "Family consultation") does not open
            // a section about others.
            static const auto RE_RECORD_HEADING = unicode_re(
                R"([\x{203A}>\x{00BB}]|\b(?:record|records|child|children|patient|profile|summary|chart|notes|consultation|consult|visit|appointment|planning)\b)",
                QRegularExpression::CaseInsensitiveOption);
            if (line.text.contains(RE_RECORD_HEADING)) continue;
            for (const char* w : role_section_words()) in_role_section = in_role_section || n.contains(QLatin1String(w));
            continue;
        }
        if (in_role_section) line.role = true;
    }
}

// Rows under a table's headings. A table of one row is a form laid out
// sideways: each heading labels the cell below it.
void mark_table_rows(std::vector<Line>& lines)
{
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
}

// A label alone on its line names the next line: "Surname" over "O'BRIEN".
// The two become one line, so the value is never read as a line of its own.
void join_label_lines(std::vector<Line>& lines)
{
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
}

}  // namespace

std::vector<Line> read_lines(const QString& text)
{
    std::vector<Line> lines = lines_of(text);
    mark_role_sections(lines);
    mark_table_rows(lines);
    join_label_lines(lines);
    return lines;
}

}  // namespace kestrova::cloud_context::page
