/*
 * Edits patient records that have already been read: chooses the winner, moves its confidence,
 * adds notes and lists the people to choose from. named_reads gives the indexes best_read picks
 * from, and later steps change the winner in place as other sources agree, differ or supply a date
 * of birth. Agreement raises confidence to at most 0.99; a dispute or a missing date puts a
 * ceiling on it.
 */
#include "reading.h"

#include "cross_check.h"
#include "provider.h"

#include <algorithm>
#include <cmath>

namespace kestrova::cloud_context::steps {

namespace {
// Only case is ignored: "ANN LEE" matches "Ann Lee", but "Lee, Ann" does not.
bool same_name(const QString& a, const QString& b) { return a.toLower() == b.toLower(); }
bool carries(const std::vector<Candidate>& candidates, const QString& name)
{
    return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return same_name(c.name, name); });
}
}  // namespace

std::vector<std::size_t> named_reads(const std::vector<PatientContext>& reads)
{
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (!reads[i].name.isEmpty()) named.push_back(i);
    return named;
}

std::size_t best_read(const std::vector<PatientContext>& reads, const std::vector<std::size_t>& named)
{
    // named must not be empty, since front() is taken unchecked; merge_screen_reads returns
    // earlier when no one is named.
    std::size_t win = named.front();
    for (std::size_t i : named)
        if (reads[i].confidence > reads[win].confidence) win = i;
    return win;
}

PatientContext nobody()
{
    PatientContext none;
    none.source = QStringLiteral("none");
    none.note(NoteKind::info, QStringLiteral("no local source could identify a patient"));
    return none;
}

PatientContext no_patient_yet(const PatientContext& page_read)
{
    PatientContext none;
    none.source = QStringLiteral("none");
    // Only the reasons for naming no one carry over; candidates stay empty for the caller to fill.
    for (const Note& note : page_read.notes)
        if (note.kind == NoteKind::why_no_name) none.notes.push_back(note);
    if (none.notes.empty()) none.note(NoteKind::why_no_name, QString::fromLatin1(NO_PATIENT_YET_NOTE));
    return none;
}

void confirm(PatientContext& w, const QString& by)
{
    w.confidence = std::min(0.99, w.confidence + 0.05);
    w.note(NoteKind::info, QStringLiteral("confirmed by ") + by);
}

void dispute(PatientContext& w, const PatientContext& other, const QString& note)
{
    w.note(NoteKind::dispute, note);
    w.confidence = std::min(w.confidence, 0.55);
    w.disputed = true;
    // Each name is added only if absent, so a list already holding both keeps its order and dates.
    if (!carries(w.candidates, w.name)) w.candidates.insert(w.candidates.begin(), Candidate{w.name, w.dob, w.source});
    if (!carries(w.candidates, other.name)) w.candidates.push_back(Candidate{other.name, other.dob, other.source});
}

void recover_dob(PatientContext& w, const QString& dob, const PatientContext& from)
{
    w.dob = dob;
    // A page that says its record is not open stays below the bar.
    if (w.patient_open != false) w.confidence = std::max(w.confidence, 0.85);
    w.note(NoteKind::info, QStringLiteral("DOB ") + dob + QStringLiteral(" recovered from ") +
                               (from.source.isEmpty() ? QStringLiteral("page") : from.source) + QStringLiteral(" text"));
    // Candidates hold their own copy of the date, so this person's entry is filled too; a date
    // already there is kept.
    for (Candidate& c : w.candidates)
        if (same_name(c.name, w.name) && c.dob.isEmpty()) c.dob = dob;
}

void hold_without_dob(PatientContext& w)
{
    // A ceiling, not a set value: 0.9 drops to 0.6, while 0.55 stays.
    w.confidence = std::min(w.confidence, 0.6);
    w.note(NoteKind::warning, QStringLiteral("no DOB found - confirm carefully"));
}

bool title_settles(PatientContext& rec, const PatientContext& t)
{
    if (rec.name.toLower() == t.name.toLower()) {
        // The title agrees, but does not lift what the page says is not open.
        if (rec.patient_open != false) rec.confidence = std::min(0.99, rec.confidence + 0.05);
        rec.note(NoteKind::info, QStringLiteral("confirmed by page title"));
        return true;
    }
    // Overlapping names avoid a dispute but add neither confidence nor a note.
    return names_overlap(rec.name, t.name);
}

void dispute_title(PatientContext& rec, const PatientContext& t, const QString& title_dob)
{
    rec.disputed = true;
    rec.confidence = std::min(rec.confidence, 0.55);
    rec.note(NoteKind::dispute, QStringLiteral("DISPUTED: page title says ") + quoted(t.name));
    // The popup asks the user to choose: the page's pick and the title's
    // name are the first two candidates, so both are offered.
    const auto is = [](const Candidate& c, const QString& name) { return c.name.toLower() == name.toLower(); };
    // Removed first so that the insert below cannot list the title's person twice. The two names
    // must differ, or this would drop the page's pick; cross_check_title gets here only after
    // title_settles returned false.
    std::erase_if(rec.candidates, [&](const Candidate& c) { return is(c, t.name); });
    const auto pick = std::find_if(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return is(c, rec.name); });
    // Copied before the erase, which invalidates pick, and so keeps the date and source already
    // listed. A list of X, title, pick ends as pick, title, X.
    const Candidate page_pick = pick != rec.candidates.end() ? *pick : Candidate{rec.name, rec.dob, rec.source};
    if (pick != rec.candidates.end()) rec.candidates.erase(pick);
    rec.candidates.insert(rec.candidates.begin(), {page_pick, Candidate{t.name, title_dob.isEmpty() ? t.dob : title_dob,
                                                                        QStringLiteral("title")}});
}

void mark_extension_source(PatientContext& rec)
{
    // A named read from source "x" becomes "extension/x"; a nameless one is plain "extension",
    // whatever its source was.
    rec.source = !rec.name.isEmpty() && !rec.source.isEmpty() ? QStringLiteral("extension/") + rec.source
                                                              : QStringLiteral("extension");
}

void note_snapshot(PatientContext& rec, const PageSnapshot& page)
{
    // An age exactly at the limit adds no note.
    if (page.age_s > SNAPSHOT_AGE_NOTE_S)
        rec.note(NoteKind::warning, QStringLiteral("snapshot is %1s old").arg(static_cast<long long>(std::llround(page.age_s))));
    if (!page.focused) rec.note(NoteKind::warning, QStringLiteral("page was not the focused tab - check carefully"));
}

}  // namespace kestrova::cloud_context::steps
