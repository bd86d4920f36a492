// The rules as first written, for comparison: a page read by the first rules
// (first_rules.h), a window title read as first written, a window title naming someone else on the page overrides
// the page's pick, and a missing date of birth is the one nearest the name or
// the page's own.
#include "reading.h"

#include "cross_check.h"
#include "dates.h"
#include "first_rules.h"
#include "provider.h"
#include "title.h"

#include <algorithm>

namespace kestrova::cloud_context {

namespace {

bool same_name(const Candidate& c, const QString& name) { return c.name.toLower() == name.toLower(); }

// One name inside the other, as text, ignoring letter case.
bool one_inside_other(const QString& a, const QString& b)
{
    const QString la = a.toLower(), lb = b.toLower();
    return la.contains(lb) || lb.contains(la);
}

// The title's patient, found on the page, replaces the record's pick: the
// date of birth nearest that name on the page (else the title's own), the
// note "page pick 'OLD'" + `note_tail` (its %1 is the new name, quoted),
// "+title" on the source, confidence at least 0.9, the new name first among
// the candidates and the old pick kept among them.
void override_with_title(PatientContext& rec, const PatientContext& title_read, const QString& page_text,
                         const QString& note_tail, const Today& today)
{
    const Candidate old{rec.name, rec.dob, rec.source};
    const QString& name = title_read.name;
    QString dob = dob_near_name(page_text, name, today);
    if (dob.isEmpty()) dob = title_read.dob;
    rec.note(NoteKind::warning, QStringLiteral("page pick ") + quoted(old.name) + note_tail.arg(quoted(name)));
    rec.name = name;
    rec.dob = dob;
    rec.source += QStringLiteral("+title");
    rec.confidence = std::max(rec.confidence, 0.9);
    const auto named = [&](const Candidate& c) { return same_name(c, name); };
    if (std::none_of(rec.candidates.begin(), rec.candidates.end(), named)) {
        rec.candidates.insert(rec.candidates.begin(), Candidate{name, dob, QStringLiteral("title, on page")});
    } else {
        for (Candidate& c : rec.candidates)
            if (named(c) && c.dob.isEmpty()) c.dob = dob;
        std::stable_partition(rec.candidates.begin(), rec.candidates.end(), named);
    }
    if (std::none_of(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return same_name(c, old.name); }))
        rec.candidates.push_back(old);
}

class FirstRulesReading final : public Reading {
public:
    // The rules as first written read the text alone.
    PatientContext read_page(const PageReader& reader, const QString& text, const PageStructure&) const override
    {
        return read_first_rules(text, reader.today());
    }

    PatientContext read_title(const PageReader& reader, const QString& title) const override
    {
        return parse_browser_title_as_written(title, reader.today());
    }

    PatientContext read_extension_page(const PageReader& reader, const PageSnapshot& page) const override
    {
        PatientContext rec = read_page(reader, page.text, {});
        steps::mark_extension_source(rec);
        rec = cross_check_title(reader, std::move(rec), page.title, page.text);
        steps::note_snapshot(rec, page);
        return rec;
    }

    PatientContext cross_check_title(const PageReader& reader, PatientContext rec, const QString& title,
                                     const QString& text) const override
    {
        if (rec.name.isEmpty() || title.isEmpty()) return rec;
        const PatientContext t = reader.read_title(title);
        if (t.name.isEmpty()) return rec;
        if (rec.name.toLower() == t.name.toLower()) {
            steps::confirm(rec, QStringLiteral("page title"));
            return rec;
        }
        if (one_inside_other(rec.name, t.name)) return rec;
        if (name_in_text(t.name, text)) {
            override_with_title(rec, t, text, QStringLiteral(" overridden: the page title names %1 and they are on the page"),
                                reader.today());
            return rec;
        }
        steps::dispute_title(rec, t, QString());
        return rec;
    }

    PatientContext merge_screen_reads(const PageReader& reader, std::vector<PatientContext> reads) const override;
};

PatientContext FirstRulesReading::merge_screen_reads(const PageReader& reader, std::vector<PatientContext> reads) const
{
    const std::vector<std::size_t> named = steps::named_reads(reads);
    if (named.empty()) return steps::nobody();
    const std::size_t win = steps::best_read(reads, named);
    PatientContext w = reads[win];
    // Title override: a tab title naming another patient who is on the page.
    for (std::size_t i : named) {
        if (i == win || reads[i].source != QLatin1String("title")) continue;
        const PatientContext& t = reads[i];
        if (one_inside_other(t.name, w.name)) continue;  // the same patient, or one name inside the other
        const QString page = page_text_of(w);
        if (!name_in_text(t.name, page)) continue;
        override_with_title(w, t, page, QStringLiteral(" overridden: the tab title names %1 and that patient is on the page"),
                            reader.today());
        break;  // at most one override
    }
    for (std::size_t i : named) {
        if (i == win) continue;
        const PatientContext& r = reads[i];
        if (r.name.toLower() == w.name.toLower())
            steps::confirm(w, r.source);
        else
            steps::dispute(w, r, QStringLiteral("DISAGREEMENT: ") + r.source + QStringLiteral(" said ") + quoted(r.name));
    }
    // A missing date of birth: the one nearest the name, else the page's own.
    for (const PatientContext& r : reads) {
        const QString& text = page_text_of(r);
        if (!w.dob.isEmpty() || text.isEmpty()) continue;
        QString dob = dob_near_name(text, w.name, reader.today());
        if (dob.isEmpty()) dob = page_dob(text, reader.today());
        if (!dob.isEmpty()) steps::recover_dob(w, dob, r);
    }
    if (w.dob.isEmpty()) steps::hold_without_dob(w);
    return w;
}

}  // namespace

const Reading& first_rules_reading()
{
    static const FirstRulesReading reading;
    return reading;
}

}  // namespace kestrova::cloud_context
