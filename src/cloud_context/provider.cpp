#include "provider.h"

#include "cross_check.h"
#include "dates.h"
#include "evidence.h"
#include "title.h"

#include <algorithm>

namespace kestrova::cloud_context {

namespace {

bool same_name(const QString& a, const QString& b) { return a.toLower() == b.toLower(); }
bool carries(const std::vector<Candidate>& candidates, const QString& name)
{
    return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return same_name(c.name, name); });
}
}  // namespace

const QString& page_text_of(const PatientContext& r) { return r.full_text.isEmpty() ? r.raw : r.full_text; }

CloudContextProvider::CloudContextProvider(AccessibilityReader& reader, QStringList prefer, PageReader page_reader)
    : reader_(reader), prefer_(prefer.isEmpty() ? QStringList{QStringLiteral("title"), QStringLiteral("uia")} : prefer),
      page_reader_(page_reader)
{
}

PatientContext CloudContextProvider::read(const std::optional<QString>& title_override,
                                          const std::optional<QString>& text_override)
{
    return recognise(read_screen(title_override, text_override));
}

ScreenReads CloudContextProvider::read_screen(const std::optional<QString>& title_override,
                                              const std::optional<QString>& text_override, std::uintptr_t window)
{
    ScreenReads s;
    for (const QString& source : prefer_) {
        if (source == QLatin1String("title")) {
            s.title = title_override ? *title_override : reader_.get_focused_window_title();
        } else if (source == QLatin1String("uia")) {
            if (text_override) {
                s.given_text = *text_override;
            } else {
                PageHarvest page = reader_.read_focused_page(window);
                s.text = std::move(page.text);
                s.record = std::move(page.record);
            }
        }
    }
    return s;
}

QString page_of_harvest(const QString& text, const QString& window_title)
{
    if (window_title.isEmpty()) return text;
    const qsizetype end = text.indexOf(u'\n');
    const QString first = (end < 0 ? text : text.left(end)).trimmed();
    if (first.isEmpty() || window_shows_title(first, window_title) == 0) return text;
    return end < 0 ? QString() : text.mid(end + 1);
}

PatientContext CloudContextProvider::recognise(const ScreenReads& s)
{
    std::vector<PatientContext> reads;
    for (const QString& source : prefer_) {
        if (source == QLatin1String("title")) {
            if (!s.title.isEmpty()) reads.push_back(page_reader_.read_title(s.title));
        } else if (source == QLatin1String("uia")) {
            if (s.given_text) {
                PatientContext r = page_reader_.read_page(page_of_harvest(*s.given_text, s.title));
                r.source = r.source.isEmpty() ? QStringLiteral("uia") : QStringLiteral("uia/") + r.source;
                reads.push_back(std::move(r));
            } else {
                reads.push_back(recognise_harvest(page_of_harvest(s.text, s.title), s.record, page_reader_));
            }
        }
    }
    return page_reader_.merge_screen_reads(std::move(reads));
}

PatientContext PageReader::merge_screen_reads(std::vector<PatientContext> reads) const
{
    const Today& today = *today_;
    const Rules rules = rules_;
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (!reads[i].name.isEmpty()) named.push_back(i);
    if (named.empty()) {
        PatientContext none;
        none.source = QStringLiteral("none");
        none.note(NoteKind::info, QStringLiteral("no local source could identify a patient"));
        // The safe reading says why a page named no one (a list, two records),
        // and offers the few people it names as the patient.
        if (rules == Rules::safe)
            for (const PatientContext& r : reads) {
                for (const Note& note : r.notes)
                    if (note.kind == NoteKind::why_no_name) none.notes.push_back(note);
                if (none.candidates.empty()) none.candidates = r.candidates;
            }
        return none;
    }
    // The best-scoring read; on a tie the earlier source.
    std::size_t win = named.front();
    for (std::size_t i : named)
        if (reads[i].confidence > reads[win].confidence) win = i;

    // A title alone never names the patient of a page that was read and does
    // not show that person: apps change the title last, so while a record
    // loads ("Loading..." or an empty shell) the title still names the
    // patient shown before.
    if (named.size() == 1 && reads[win].source == QLatin1String("title")) {
        for (const PatientContext& r : reads) {
            if (r.source == QLatin1String("title")) continue;
            const QString& page = page_text_of(r);
            if (page.trimmed().isEmpty()) continue;
            // The safe reading also hears the page out: a list, several
            // records, or the title's words as a heading of the page.
            if (rules == Rules::safe ? allows_title_only(r, page, reads[win])
                                     : name_in_text(reads[win].name, page))
                continue;
            PatientContext none;
            none.source = QStringLiteral("none");
            for (const Note& note : r.notes)
                if (note.kind == NoteKind::why_no_name) none.notes.push_back(note);
            if (rules == Rules::safe) none.candidates = r.candidates;
            if (none.notes.empty()) none.note(NoteKind::why_no_name, QString::fromLatin1(NO_PATIENT_YET_NOTE));
            return none;
        }
    }
    PatientContext w = reads[win];

    // Title override: a tab title naming another patient who is on the page.
    // Never in the safe reading: there a title naming someone else disputes
    // the page's pick (below), and the user chooses.
    for (std::size_t i : named) {
        if (rules == Rules::safe) break;
        if (i == win || reads[i].source != QLatin1String("title")) continue;
        const PatientContext& t = reads[i];
        if (names_overlap(t.name, w.name)) continue;  // the same patient, or one name inside the other
        const QString page = page_text_of(w);
        if (!name_in_text(t.name, page)) continue;
        override_with_title(w, t, page, QStringLiteral(" overridden: the tab title names %1 and that patient is on the page"),
                            *this);
        break;  // at most one override
    }

    // Agreement between the sources.
    for (std::size_t i : named) {
        if (i == win) continue;
        const PatientContext& r = reads[i];
        // The window title against the page, as for the extension's pages:
        // the same evidence and the same words.
        if (rules == Rules::safe && r.source == QLatin1String("title") && w.source != QLatin1String("title")) {
            const QString page = page_text_of(w);  // before w is moved from
            w = cross_check_title(std::move(w), r.raw, page);
            continue;
        }
        if (same_name(r.name, w.name)) {
            w.confidence = std::min(0.99, w.confidence + 0.05);
            w.note(NoteKind::info, QStringLiteral("confirmed by ") + r.source);
            continue;
        }
        // The safe reading words a dispute as the extension's path does.
        if (rules == Rules::safe)
            w.note(NoteKind::dispute, QStringLiteral("DISPUTED: ") +
                                          (r.source == QLatin1String("title") ? QStringLiteral("page title")
                                                                              : QStringLiteral("the page")) +
                                          QStringLiteral(" says ") + quoted(r.name));
        else
            w.note(NoteKind::dispute, QStringLiteral("DISAGREEMENT: ") + r.source + QStringLiteral(" said ") + quoted(r.name));
        w.confidence = std::min(w.confidence, 0.55);
        w.disputed = true;
        if (!carries(w.candidates, w.name)) w.candidates.insert(w.candidates.begin(), Candidate{w.name, w.dob, w.source});
        if (!carries(w.candidates, r.name)) w.candidates.push_back(Candidate{r.name, r.dob, r.source});
    }

    // A missing date of birth, looked for in every read's text.
    if (w.dob.isEmpty()) {
        for (const PatientContext& r : reads) {
            const QString& text = page_text_of(r);
            if (text.isEmpty()) continue;
            // The safe rules take only the date the page gives this person,
            // never the page's earliest date.
            QString dob;
            if (rules == Rules::safe) {
                // A title's person takes only the date the page gives them as a
                // patient, never the one date a page labels for no one named.
                if (w.source == QLatin1String("title") && how_page_names(text, w.name, today) != NamedOnPage::as_patient)
                    continue;
                dob = dob_for_name(text, w.name, today);
            } else {
                dob = dob_near_name(text, w.name, today);
                if (dob.isEmpty()) dob = page_dob(text, today);
            }
            if (dob.isEmpty()) continue;
            w.dob = dob;
            w.confidence = std::max(w.confidence, 0.85);
            w.note(NoteKind::info, QStringLiteral("DOB ") + dob + QStringLiteral(" recovered from ") +
                           (r.source.isEmpty() ? QStringLiteral("page") : r.source) + QStringLiteral(" text"));
            for (Candidate& c : w.candidates)
                if (same_name(c.name, w.name) && c.dob.isEmpty()) c.dob = dob;
            break;
        }
    }
    if (w.dob.isEmpty()) {
        w.confidence = std::min(w.confidence, 0.6);
        w.note(NoteKind::warning, QStringLiteral("no DOB found - confirm carefully"));
    }
    if (rules == Rules::safe && w.source == QLatin1String("title")) {
        QString page;
        for (const PatientContext& r : reads)
            if (r.source != QLatin1String("title") && page.isEmpty()) page = page_text_of(r);
        hold_title_only(w, page);
    }
    return w;
}

}  // namespace kestrova::cloud_context
