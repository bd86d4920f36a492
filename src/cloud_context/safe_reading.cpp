// The safe reading of a capture: a page is weighed on its own evidence
// (evidence.h); a window title never overrides it, only confirms it or
// disputes it, and alone it names a patient only with care, never in blue.
#include "reading.h"

#include "cross_check.h"
#include "evidence.h"
#include "evidence/learned.h"
#include "learned.h"
#include "provider.h"
#include "title.h"

namespace kestrova::cloud_context {

namespace {

// A page's pick under a title naming someone the page does not weigh: amber.
constexpr double TITLE_SET_ASIDE_CONFIDENCE = 0.85;

class SafeReading final : public Reading {
public:
    PatientContext read_page(const PageReader& reader, const QString& text, const PageStructure& structure) const override
    {
        return read_page_evidence(text, reader.today(), structure);
    }

    PatientContext read_page_of(const PageReader& reader, const QString& text, const PageStructure& structure,
                                const QString& system) const override
    {
        return read_page_evidence(text, reader.today(), structure, reader.learned(), system);
    }

    PatientContext read_title(const PageReader& reader, const QString& title) const override
    {
        return parse_browser_title(title, reader.today());
    }

    PatientContext read_extension_page(const PageReader& reader, const PageSnapshot& page) const override;
    PatientContext cross_check_title(const PageReader& reader, PatientContext rec, const QString& title,
                                     const QString& text) const override;
    PatientContext merge_screen_reads(const PageReader& reader, std::vector<PatientContext> reads) const override;
};

PatientContext SafeReading::read_extension_page(const PageReader& reader, const PageSnapshot& page) const
{
    PatientContext rec = read_page_of(reader, page.text, page.structure, system_of(page.url, page.title));
    steps::mark_extension_source(rec);
    if (rec.name.isEmpty() && !page.title.isEmpty()) {
        // Only the title may name the patient: with care, and never in blue;
        // on a system that has shown where its patient stands, only as a choice.
        PatientContext t = reader.read_title(page.title);
        if (!t.name.isEmpty() && rec.learned.warm) {
            if (std::none_of(rec.candidates.begin(), rec.candidates.end(),
                             [&](const Candidate& c) { return evidence::same_person(c.name, t.name); }))
                rec.candidates.push_back(Candidate{t.name, t.dob, QStringLiteral("title")});
        } else if (!t.name.isEmpty() && reader.allows_title_only(rec, page.text, t)) {
            t.candidates = {Candidate{t.name, t.dob, QStringLiteral("title")}};
            t.full_text = rec.full_text;
            t.learned = rec.learned;
            for (const Note& n : rec.notes)
                if (n.kind == NoteKind::warning) t.notes.push_back(n);
            rec = std::move(t);
            hold_title_only(rec, page.text);
        }
    } else {
        rec = cross_check_title(reader, std::move(rec), page.title, page.text);
    }
    steps::note_snapshot(rec, page);
    if (rec.learned.consulted) {
        rec.learned.title = page.title;
        rec.learned.url = page.url;
        if (rec.full_text.isEmpty()) rec.full_text = page.text;
    }
    return rec;
}

PatientContext SafeReading::cross_check_title(const PageReader& reader, PatientContext rec, const QString& title,
                                              const QString& text) const
{
    if (rec.name.isEmpty() || title.isEmpty()) return rec;
    const PatientContext t = reader.read_title(title);
    if (t.name.isEmpty() || steps::title_settles(rec, t)) return rec;
    // A phrase the page shows as its own heading, tab or menu item is the
    // page's name, not a person's; a person the page shows only in a list
    // (recently viewed, results, appointments) is the one before, in a
    // title the app has not updated. Either way the page's pick stands,
    // amber: the title does not agree.
    switch (how_page_names(text, t.name, reader.today())) {
    case NamedOnPage::as_a_heading:
        rec.note(NoteKind::warning,
                 QStringLiteral("the page title's ") + quoted(t.name) + QStringLiteral(" is a heading of the page, not a person"));
        rec.confidence = std::min(rec.confidence, TITLE_SET_ASIDE_CONFIDENCE);
        return rec;
    case NamedOnPage::in_a_list:
        rec.note(NoteKind::warning, QStringLiteral("the page title names ") + quoted(t.name) +
                                        QStringLiteral(", who is only in a list on this page: the title is out of date"));
        rec.confidence = std::min(rec.confidence, TITLE_SET_ASIDE_CONFIDENCE);
        return rec;
    case NamedOnPage::not_named:
    case NamedOnPage::as_patient: break;
    }
    // The page shows the patient where this system always does: a title
    // naming someone else is more likely out of date. The page's pick
    // stands, amber, and the title's person is offered.
    if (rec.learned.trusted) {
        rec.note(NoteKind::warning, QStringLiteral("the page title names ") + quoted(t.name) +
                                        QStringLiteral(": check that it is out of date"));
        rec.confidence = std::min(rec.confidence, TITLE_SET_ASIDE_CONFIDENCE);
        rec.candidates.push_back(Candidate{t.name, dob_for_name(text, t.name, reader.today()), QStringLiteral("title")});
        return rec;
    }
    // Titles go stale (an app that never updates its title), name a section
    // or a product, or name someone the page only lists: a title naming
    // someone else makes a dispute, and the user chooses. The title's person
    // is offered with the date the page gives them, when it does.
    steps::dispute_title(rec, t, dob_for_name(text, t.name, reader.today()));
    return rec;
}

PatientContext SafeReading::merge_screen_reads(const PageReader& reader, std::vector<PatientContext> reads) const
{
    const std::vector<std::size_t> named = steps::named_reads(reads);
    if (named.empty()) {
        // Why a page named no one (a list, two records), and the few people
        // it names as the patient to choose from.
        PatientContext none = steps::nobody();
        for (const PatientContext& r : reads) {
            for (const Note& note : r.notes)
                if (note.kind == NoteKind::why_no_name) none.notes.push_back(note);
            if (none.candidates.empty()) none.candidates = r.candidates;
        }
        return none;
    }
    const std::size_t win = steps::best_read(reads, named);
    // A title alone never names the patient of a page that was read and does
    // not show that person (apps change the title last: while a record loads
    // it still names the patient shown before), nor of a list, several
    // records, or a page showing the title's words as a heading.
    if (named.size() == 1 && reads[win].source == QLatin1String("title")) {
        for (const PatientContext& r : reads) {
            if (r.source == QLatin1String("title")) continue;
            const QString& page = page_text_of(r);
            if (page.trimmed().isEmpty() || reader.allows_title_only(r, page, reads[win])) continue;
            PatientContext none = steps::no_patient_yet(r);
            none.candidates = r.candidates;
            return none;
        }
    }
    PatientContext w = reads[win];
    for (std::size_t i : named) {
        if (i == win) continue;
        const PatientContext& r = reads[i];
        // The window title against the page, as for the extension's pages.
        if (r.source == QLatin1String("title") && w.source != QLatin1String("title")) {
            const QString page = page_text_of(w);  // before w is moved from
            w = cross_check_title(reader, std::move(w), r.raw, page);
        } else if (r.name.toLower() == w.name.toLower()) {
            steps::confirm(w, r.source);
        } else {
            steps::dispute(w, r, QStringLiteral("DISPUTED: ") +
                                     (r.source == QLatin1String("title") ? QStringLiteral("page title") : QStringLiteral("the page")) +
                                     QStringLiteral(" says ") + quoted(r.name));
        }
    }
    // A missing date of birth: only the date a page gives this person, never
    // the page's earliest date; a title's person takes only the date the page
    // gives them as a patient, never the one date a page labels for no one named.
    for (const PatientContext& r : reads) {
        const QString& text = page_text_of(r);
        if (!w.dob.isEmpty() || text.isEmpty()) continue;
        if (w.source == QLatin1String("title") && how_page_names(text, w.name, reader.today()) != NamedOnPage::as_patient)
            continue;
        if (const QString dob = dob_for_name(text, w.name, reader.today()); !dob.isEmpty()) steps::recover_dob(w, dob, r);
    }
    if (w.dob.isEmpty()) steps::hold_without_dob(w);
    if (w.source == QLatin1String("title")) {
        QString page;
        for (const PatientContext& r : reads)
            if (r.source != QLatin1String("title") && page.isEmpty()) page = page_text_of(r);
        hold_title_only(w, page);
    }
    return w;
}

}  // namespace

const Reading& safe_reading()
{
    static const SafeReading reading;
    return reading;
}

}  // namespace kestrova::cloud_context
