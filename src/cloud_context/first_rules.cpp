#include "first_rules.h"

#include "dates.h"
#include "labelled_fields.h"
#include "names.h"
#include "text.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

namespace kestrova::cloud_context {

namespace {

// Notes one candidate: name, date of birth, how it was seen, score.
using NoteCandidate = std::function<void(const QString&, const QString&, const QString&, double)>;

constexpr qsizetype RAW_CHARS = 500;
constexpr qsizetype FULL_TEXT_CHARS = 100000;
constexpr int NAME_SHAPED_LINES = 40;

const QString HOW_LABELLED_FIELD = QStringLiteral("labelled field");
const QString HOW_SAME_LINE = QStringLiteral("name+DOB on one line");
const QString HOW_NEXT_TO = QStringLiteral("name next to DOB");
const QString HOW_LABELLED_TEXT = QStringLiteral("labelled text");
const QString HOW_NAME_SHAPED = QStringLiteral("name-shaped text");

struct Entry {
    QString name;
    QString dob;
    QString how;
    double score;
};

// Insertion-ordered candidate book keyed by the lower-cased name.
class CandidateBook {
public:
    void note(const QString& name, const QString& dob, const QString& how, double score)
    {
        // Indexed by key: a list page notes thousands of names, and a scan of
        // the book per note made such pages quadratic.
        const auto [it, added] = index_.try_emplace(lower(name), entries_.size());
        if (!added) {
            Entry& e = entries_[it->second];
            if (e.dob.isEmpty() && !dob.isEmpty()) e.dob = dob;
            return;
        }
        entries_.push_back({name, dob, how, score});
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<QString, std::size_t> index_;
};

// Per-line results that several strategies ask for, computed at most once.
class LineFacts {
public:
    LineFacts(const QStringList& lines, const Today& today) : lines_(lines), today_(today), facts_(lines.size()) {}

    const QString& dob(qsizetype i)
    {
        auto& f = facts_[static_cast<std::size_t>(i)];
        if (!f.dob) f.dob = normalise_dob(lines_[i], today_);
        return *f.dob;
    }
    const QString& tidy(qsizetype i)
    {
        auto& f = facts_[static_cast<std::size_t>(i)];
        if (!f.tidy) f.tidy = tidy_name(lines_[i]);
        return *f.tidy;
    }
    bool neighbour_ok(qsizetype i)
    {
        auto& f = facts_[static_cast<std::size_t>(i)];
        if (!f.neighbour) f.neighbour = !dob(i).isEmpty() && passes_neighbour_test(lines_[i], today_);
        return *f.neighbour;
    }

private:
    struct Facts {
        std::optional<QString> dob;
        std::optional<QString> tidy;
        std::optional<bool> neighbour;
    };
    const QStringList& lines_;
    const Today& today_;
    std::vector<Facts> facts_;
};

bool contains_patient(const QString& line) { return line.contains(QStringLiteral("patient"), Qt::CaseInsensitive); }

// The scores of the two pair rules, shared by strategies B and C and by the
// pair collection of the labelled-field path.
constexpr double SAME_LINE_SCORE = 0.95;
constexpr double SAME_LINE_PATIENT_SCORE = 0.97;  // strategy B only: the line says "patient"
constexpr double NEXT_TO_SCORE = 0.94;

bool acceptable(const QString& name, const QSet<QString>& forbidden)
{
    return !name.isEmpty() && looks_like_person_name(name) && !forbidden.contains(lower(name));
}

// A name and a date of birth in one text: the name, when `date` (the text's
// date) may be a date of birth; empty otherwise.
QString same_line_name(const QString& text, const QString& date, const Today& today)
{
    if (!dob_is_labelled(text) && !plausible_unlabelled_dob(date, today)) return {};
    return tidy_name(blank_out_dob_labels(text));
}

// The date of birth next to line i: that of the first of the lines below, two
// below and above that passes the neighbour test.
std::optional<QString> neighbour_dob(qsizetype i, qsizetype n, LineFacts& facts)
{
    for (qsizetype j : {i + 1, i + 2, i - 1})
        if (j >= 0 && j < n && facts.neighbour_ok(j)) return facts.dob(j);
    return std::nullopt;
}

void collect_pairs(const QStringList& lines, LineFacts& facts, const QSet<QString>& forbidden,
                   const NoteCandidate& note, const Today& today)
{
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QString& line = lines[i];
        if (is_label_line(line)) continue;
        QString work = line;
        bool whole_line = true;
        if (const auto m = match_label_line(line); m && !strip(m->second).isEmpty()) {
            if (!patient_name_labels().contains(norm_label(m->first))) continue;
            work = m->second;  // the label's words never enter the name
            whole_line = false;
        }
        const QString d = whole_line ? facts.dob(i) : normalise_dob(work, today);
        if (!d.isEmpty()) {
            if (const QString name = same_line_name(work, d, today); acceptable(name, forbidden))
                note(name, d, HOW_SAME_LINE, SAME_LINE_SCORE);
            continue;
        }
        const QString name = whole_line ? facts.tidy(i) : tidy_name(work);
        if (!acceptable(name, forbidden)) continue;
        if (const auto dob = neighbour_dob(i, n, facts)) note(name, *dob, HOW_NEXT_TO, NEXT_TO_SCORE);
    }
}

void finish(PatientContext& rec, const CandidateBook& book, const QString& earliest)
{
    std::vector<std::pair<double, const Entry*>> ranked;
    for (const Entry& e : book.entries())
        ranked.emplace_back(e.score + ((!earliest.isEmpty() && e.dob == earliest) ? 0.03 : 0.0), &e);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [rank, e] : ranked) rec.candidates.push_back({e->name, e->dob, e->how});
}

}  // namespace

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

PatientContext read_first_rules(const QString& text, const Today& today)
{
    PatientContext rec;
    rec.raw = cp_left(text, RAW_CHARS);
    rec.full_text = cp_left(text, FULL_TEXT_CHARS);
    if (text.isEmpty()) {
        rec.note(NoteKind::info, QStringLiteral("empty text"));
        return rec;
    }
    const QStringList lines = split_lines(text);
    LineFacts facts(lines, today);
    CandidateBook book;
    const NoteCandidate note = [&](const QString& name, const QString& dob, const QString& how, double score) {
        book.note(name, dob, how, score);
    };

    // A: labelled fields.
    const Fields fields = extract_labelled_fields(lines);
    if (const auto lp = read_labelled_patient(fields, lines, today)) {
        rec.name = lp->name;
        rec.dob = lp->dob;
        rec.identifier = lp->identifier;
        rec.confidence = lp->confidence;
        rec.source = QStringLiteral("banner:labelled-field");
        rec.patient_open = true;
        note(lp->name, lp->dob, HOW_LABELLED_FIELD, lp->confidence);
        collect_pairs(lines, facts, forbidden_names(fields), note, today);
        finish(rec, book, earliest_dob(text, today));
        return rec;
    }

    const QSet<QString> forbidden = forbidden_names(fields);
    struct Finding {
        double score = 0.0;
        QString name, dob, tag;
    } best;
    const auto consider = [&](const QString& name, const QString& dob, const QString& how, double score,
                              const char* tag) {
        if (!acceptable(name, forbidden)) return false;
        note(name, dob, how, score);
        if (score > best.score) best = {score, name, dob, QString::fromLatin1(tag)};
        return true;
    };
    const qsizetype n = lines.size();

    // B: name and date of birth on one line.
    for (qsizetype i = 0; i < n; ++i) {
        const QString& d = facts.dob(i);
        if (d.isEmpty() || is_label_line(lines[i])) continue;
        const QString name = same_line_name(lines[i], d, today);
        if (name.isEmpty()) continue;
        consider(name, d, HOW_SAME_LINE, contains_patient(lines[i]) ? SAME_LINE_PATIENT_SCORE : SAME_LINE_SCORE,
                 "banner:name+dob-same-line");
    }

    // C: a name line next to a date-of-birth line.
    for (qsizetype i = 0; i < n; ++i) {
        if (!facts.dob(i).isEmpty() || is_label_line(lines[i])) continue;
        const QString& name = facts.tidy(i);
        if (!acceptable(name, forbidden)) continue;
        if (const auto dob = neighbour_dob(i, n, facts))
            consider(name, *dob, HOW_NEXT_TO, NEXT_TO_SCORE, "banner:name+dob-adjacent");
    }

    // Both whole-page dates are the same throughout one call: computed once.
    std::optional<QString> earliest_on_page;
    const auto earliest_date = [&]() -> const QString& {
        if (!earliest_on_page) earliest_on_page = earliest_dob(text, today);
        return *earliest_on_page;
    };
    std::optional<QString> whole_page_dob;
    const auto page_date = [&]() -> const QString& {
        if (!whole_page_dob) whole_page_dob = page_dob(text, today, earliest_date);
        return *whole_page_dob;
    };

    // D: labelled text, only when B and C found nothing.
    if (best.score < 0.9) {
        QStringList parts = patient_colon_names(text);
        parts += dob_dash_names(text);
        for (const QString& part : parts) {
            const QString& d = page_date();
            consider(tidy_name(part), d, HOW_LABELLED_TEXT, d.isEmpty() ? 0.7 : 0.85, "banner:labelled");
        }
    }

    // E: the first name-shaped line.
    if (best.score == 0.0) {
        const QString& d = page_date();
        for (qsizetype i = 0; i < std::min<qsizetype>(n, NAME_SHAPED_LINES); ++i) {
            if (is_label_line(lines[i])) continue;
            if (consider(facts.tidy(i), d, HOW_NAME_SHAPED, d.isEmpty() ? 0.35 : 0.6, "banner:name-only")) break;
        }
    }

    // Among near-equal findings, the person born on the page's earliest date.
    const QString& earliest = earliest_date();
    if (!best.name.isEmpty() && !earliest.isEmpty() && earliest != best.dob) {
        for (const Entry& e : book.entries()) {
            if (e.dob != earliest || e.score < best.score - 0.05 || lower(e.name) == lower(best.name)) continue;
            best.name = e.name;
            best.dob = e.dob;
            best.score = std::max(best.score, e.score);
            best.tag = e.how + QStringLiteral(" (earliest date on page)");
            break;
        }
    }

    if (!best.name.isEmpty()) {
        rec.name = best.name;
        rec.dob = best.dob;
        rec.confidence = best.score;
        rec.source = best.tag;
        rec.patient_open = true;
        rec.identifier = find_identifier(text);
    } else {
        rec.note(NoteKind::info, QStringLiteral("no patient-shaped text found"));
    }
    finish(rec, book, earliest);
    return rec;
}

}  // namespace kestrova::cloud_context
