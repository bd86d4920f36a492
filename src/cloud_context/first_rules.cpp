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

namespace {

// A page read by strategies B to E, each weighing what it finds against the
// best so far; every finding goes into the book of candidates.
class FirstRead {
public:
    FirstRead(const QString& text, const Today& today, const QStringList& lines, const QSet<QString>& forbidden)
        : text_(text), today_(today), lines_(lines), facts_(lines, today), forbidden_(forbidden)
    {
    }

    // B: name and date of birth on one line.
    void same_line()
    {
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            const QString& d = facts_.dob(i);
            if (d.isEmpty() || is_label_line(lines_[i])) continue;
            const QString name = same_line_name(lines_[i], d, today_);
            if (name.isEmpty()) continue;
            consider(name, d, HOW_SAME_LINE, contains_patient(lines_[i]) ? SAME_LINE_PATIENT_SCORE : SAME_LINE_SCORE,
                     "banner:name+dob-same-line");
        }
    }

    // C: a name line next to a date-of-birth line.
    void next_to()
    {
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            if (!facts_.dob(i).isEmpty() || is_label_line(lines_[i])) continue;
            const QString& name = facts_.tidy(i);
            if (!acceptable(name, forbidden_)) continue;
            if (const auto dob = neighbour_dob(i, lines_.size(), facts_))
                consider(name, *dob, HOW_NEXT_TO, NEXT_TO_SCORE, "banner:name+dob-adjacent");
        }
    }

    // D: labelled text, only when B and C found nothing.
    void labelled_text()
    {
        if (best_.score >= 0.9) return;
        QStringList parts = patient_colon_names(text_);
        parts += dob_dash_names(text_);
        for (const QString& part : parts) {
            const QString& d = page_date();
            consider(tidy_name(part), d, HOW_LABELLED_TEXT, d.isEmpty() ? 0.7 : 0.85, "banner:labelled");
        }
    }

    // E: the first name-shaped line.
    void name_shaped()
    {
        if (best_.score != 0.0) return;
        const QString& d = page_date();
        for (qsizetype i = 0; i < std::min<qsizetype>(lines_.size(), NAME_SHAPED_LINES); ++i) {
            if (is_label_line(lines_[i])) continue;
            if (consider(facts_.tidy(i), d, HOW_NAME_SHAPED, d.isEmpty() ? 0.35 : 0.6, "banner:name-only")) break;
        }
    }

    // Among near-equal findings, the person born on the page's earliest date.
    void prefer_earliest()
    {
        const QString& earliest = earliest_date();
        if (best_.name.isEmpty() || earliest.isEmpty() || earliest == best_.dob) return;
        for (const Entry& e : book_.entries()) {
            if (e.dob != earliest || e.score < best_.score - 0.05 || lower(e.name) == lower(best_.name)) continue;
            best_.name = e.name;
            best_.dob = e.dob;
            best_.score = std::max(best_.score, e.score);
            best_.tag = e.how + QStringLiteral(" (earliest date on page)");
            break;
        }
    }

    void fill(PatientContext& rec)
    {
        if (!best_.name.isEmpty()) {
            rec.name = best_.name;
            rec.dob = best_.dob;
            rec.confidence = best_.score;
            rec.source = best_.tag;
            rec.patient_open = true;
            rec.identifier = find_identifier(text_);
        } else {
            rec.note(NoteKind::info, QStringLiteral("no patient-shaped text found"));
        }
        finish(rec, book_, earliest_date());
    }

private:
    bool consider(const QString& name, const QString& dob, const QString& how, double score, const char* tag)
    {
        if (!acceptable(name, forbidden_)) return false;
        book_.note(name, dob, how, score);
        if (score > best_.score) best_ = {score, name, dob, QString::fromLatin1(tag)};
        return true;
    }

    // Both whole-page dates are the same throughout one read: computed once.
    const QString& earliest_date()
    {
        if (!earliest_on_page_) earliest_on_page_ = earliest_dob(text_, today_);
        return *earliest_on_page_;
    }
    const QString& page_date()
    {
        if (!whole_page_dob_) whole_page_dob_ = page_dob(text_, today_, [this] { return earliest_date(); });
        return *whole_page_dob_;
    }

    struct Finding {
        double score = 0.0;
        QString name, dob, tag;
    };
    const QString& text_;
    const Today& today_;
    const QStringList& lines_;
    LineFacts facts_;
    CandidateBook book_;
    const QSet<QString>& forbidden_;
    Finding best_;
    std::optional<QString> earliest_on_page_;
    std::optional<QString> whole_page_dob_;
};

}  // namespace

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
    const Fields fields = extract_labelled_fields(lines);
    const QSet<QString> forbidden = forbidden_names(fields);
    // A: labelled fields.
    if (const auto lp = read_labelled_patient(fields, lines, today)) {
        LineFacts facts(lines, today);
        CandidateBook book;
        const NoteCandidate note = [&](const QString& name, const QString& dob, const QString& how, double score) {
            book.note(name, dob, how, score);
        };
        rec.name = lp->name;
        rec.dob = lp->dob;
        rec.identifier = lp->identifier;
        rec.confidence = lp->confidence;
        rec.source = QStringLiteral("banner:labelled-field");
        rec.patient_open = true;
        note(lp->name, lp->dob, HOW_LABELLED_FIELD, lp->confidence);
        collect_pairs(lines, facts, forbidden, note, today);
        finish(rec, book, earliest_dob(text, today));
        return rec;
    }
    FirstRead read(text, today, lines, forbidden);
    read.same_line();
    read.next_to();
    read.labelled_text();
    read.name_shaped();
    read.prefer_earliest();
    read.fill(rec);
    return rec;
}

}  // namespace kestrova::cloud_context
