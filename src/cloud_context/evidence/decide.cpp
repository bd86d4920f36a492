#include "decide.h"

#include "generators.h"
#include "learned.h"

#include "cloud_context/dates.h"

#include <QDate>
#include <QHash>

#include <algorithm>

namespace kestrova::cloud_context::evidence {

namespace {

// What each strength of evidence is called and how far it is trusted: with a
// birth date read under a label, without a birth date, with the banner's own
// unlabelled date.
struct StrengthRow {
    Strength strength;
    const char* source;
    double confidence, without_dob, unlabelled_dob;
};
constexpr StrengthRow STRENGTHS[] = {
    {Strength::heading_name, "banner:heading-name", 0.6, 0.6, 0.6},
    {Strength::name_with_age, "banner:name-with-age", 0.9, 0.85, 0.9},
    {Strength::name_over_dob, "banner:name-over-dob", 0.92, 0.92, 0.92},
    {Strength::banner, "banner:record-banner", 0.95, 0.95, 0.92},
    {Strength::labelled, "banner:labelled-field", 0.98, 0.9, 0.98},
    {Strength::open_record, "banner:open-record", 0.95, 0.95, 0.95},
};

// The caps on a chosen person's confidence, each for what makes it less sure.
constexpr double CHECK_CONFIDENCE = 0.8;       // a note to check: amber
constexpr double NOT_USABLE_CONFIDENCE = 0.45;  // below the popup's bar for a usable capture

// At most this many people named as the patient are offered to choose from.
constexpr std::size_t MAX_OFFERED = 3;
constexpr const char* SEVERAL_NOTE = "several people are named as the patient on this page";
constexpr const char* LIST_NOTE = "the page lists several people and none is marked as the open record";

const StrengthRow& row_of(Strength s)
{
    return *std::find_if(std::begin(STRENGTHS), std::end(STRENGTHS), [&](const StrengthRow& r) { return r.strength == s; });
}

QString source_of(Strength s) { return QString::fromLatin1(row_of(s).source); }

double confidence_of(const Found& f)
{
    const StrengthRow& r = row_of(f.strength);
    return f.dob.isEmpty() ? r.without_dob : f.dob_unlabelled ? r.unlabelled_dob : r.confidence;
}

// Relatives, contacts and staff are never the patient, unless the page
// labels them as the patient; staff with a birth-date banner are patients.
// Someone the page's structure shows only outside the record never is.
bool kept(const Page& page, const Found& f)
{
    const bool labelled = f.strength >= Strength::labelled;
    // Found only inside a block about someone else (a lab's unmatched
    // report, a request or an application), however labelled.
    if (page.marks().other_lines.contains(f.line)) return false;
    if (page.marks().mothers.contains(f.key) || page.marks().shown_elsewhere.contains(f.key)) return false;
    if (page.marks().role_keys.contains(f.key) && !labelled && !(f.staff && !f.dob.isEmpty())) return false;
    return !(f.staff && f.dob.isEmpty() && !labelled);
}

// One entry per person, the strongest evidence first.
std::vector<Found> one_each(std::vector<Found> kept)
{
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
    return people;
}

// "Seun Balogun" where the banner reads Oluwaseun Adeyemi BALOGUN ("Seun"),
// with the same date of birth: one person, by the preferred name. The
// stronger evidence stays, under the legal name.
void join_preferred_names(std::vector<Found>& people)
{
    const auto first_word = [](const QString& key) { return key.section(u' ', 0, 0); };
    const auto last_word = [](const QString& key) { return key.section(u' ', -1); };
    for (std::size_t a = 0; a < people.size(); ++a) {
        for (std::size_t b = a + 1; b < people.size();) {
            Found& x = people[a];
            const Found& y = people[b];
            const bool same_dob = !x.dob.isEmpty() && x.dob == y.dob && last_word(x.key) == last_word(y.key);
            const bool x_legal = !x.preferred.isEmpty() && first_word(y.key) == first_word(page::key_of(x.preferred));
            const bool y_legal = !y.preferred.isEmpty() && first_word(x.key) == first_word(page::key_of(y.preferred));
            if (!same_dob || !(x_legal || y_legal)) {
                ++b;
                continue;
            }
            if (y_legal) {
                x.name = y.name;
                x.key = y.key;
                x.preferred = y.preferred;
            }
            people.erase(people.begin() + static_cast<std::ptrdiff_t>(b));
        }
    }
}

// "Kit Arnott" as the banner's name and "Legal name: ARNOTT, Christopher
// John" below: one person, and the label needs the legal name. The name
// under the legal label stands; the others of its family name, with its
// birth date or none, go.
void legal_name_wins(std::vector<Found>& people)
{
    const auto legal = std::find_if(people.begin(), people.end(), [](const Found& f) { return f.legal; });
    if (legal == people.end() || std::count_if(people.begin(), people.end(), [](const Found& f) { return f.legal; }) != 1)
        return;
    const Found chosen = *legal;
    const QString family = chosen.key.section(u' ', -1);
    std::erase_if(people, [&](const Found& f) {
        return !f.legal && f.key.section(u' ', -1) == family && (f.dob.isEmpty() || chosen.dob.isEmpty() || f.dob == chosen.dob);
    });
}

// No one chosen: several people named as the patient, a list, or nothing.
PatientContext no_one(const Page& page, const std::vector<Found>& people, PatientContext rec)
{
    if (people.size() > 1) {
        QStringList names;
        for (const Found& f : people) names.append(f.name);
        // A few people, each named as the patient, are offered to choose
        // from, never chosen; more are a list to open a record from.
        if (people.size() > MAX_OFFERED) rec.candidates.clear();
        rec.note(NoteKind::why_no_name, QString::fromLatin1(SEVERAL_NOTE) +
                                            QStringLiteral(" (%1): open one patient's record, or type the details")
                                                .arg(names.join(QStringLiteral(", "))));
    } else if (page.marks().people_table || !page.marks().row_index.isEmpty()) {
        rec.note(NoteKind::why_no_name, QString::fromLatin1(LIST_NOTE));
    } else {
        rec.note(NoteKind::info, QStringLiteral("no patient-shaped text found"));
    }
    return rec;
}

// The chosen person's confidence and notes: the strength's own, capped by
// whatever the page leaves to check.
void weigh(const Page& page, const Found& f, PatientContext& rec)
{
    rec.confidence = confidence_of(f);
    if (!f.notes.isEmpty()) rec.confidence = std::min(rec.confidence, CHECK_CONFIDENCE);
    // One of the two is wrong, and the page does not say which: the name is
    // offered, never taken as it stands.
    if (f.age_conflict) rec.confidence = std::min(rec.confidence, NOT_USABLE_CONFIDENCE);
    if (f.one_name) {
        rec.confidence = std::min(rec.confidence, CHECK_CONFIDENCE);
        rec.note(NoteKind::warning, QStringLiteral("the banner gives one name only: check that it is the patient's whole name"));
    }
    // A date whose day and month could be either way round, read month first
    // because the page writes its dates so.
    if (const QDate d = parse_dmy(f.dob); page.month_first() && d.isValid() && d.day() <= 12 && d.day() != d.month()) {
        rec.confidence = std::min(rec.confidence, CHECK_CONFIDENCE);
        rec.note(NoteKind::warning,
                 QStringLiteral("this page writes dates month first, so the date of birth was read as %1: check it").arg(f.dob));
    }
    rec.source = source_of(f.strength);
    rec.patient_open = true;
    for (const QString& n : f.notes) rec.note(NoteKind::warning, n);
    if (const QString why = page.not_opened(f); !why.isEmpty()) {
        rec.confidence = std::min(rec.confidence, NOT_USABLE_CONFIDENCE);
        rec.patient_open = false;
        rec.note(NoteKind::warning, why);
    }
    if (f.strength == Strength::heading_name)
        rec.note(NoteKind::warning, QStringLiteral("the name stands alone under a heading: check that it is the patient's"));
}

// Says that the system is still being learned, or relearned since it changed.
PatientContext note_learning(PatientContext rec, const LearnedEvidence& learned)
{
    if (!learned.consulted || learned.warm()) return rec;
    const bool changed = learned.profile && learned.profile->changed;
    rec.note(NoteKind::warning, QString::fromLatin1(changed ? CHANGED_NOTE : LEARNING_NOTE)
                                    .arg(learned.system.isEmpty() ? QStringLiteral("this system") : learned.system));
    return rec;
}

}  // namespace

std::vector<Found> finds(const Page& page)
{
    Candidates out;
    for (const Generator* g : generators())
        if (!g->only_when_none) g->generate(page, out);
    std::vector<Found> found;
    found.reserve(out.found().size());
    for (Found& f : out.found())
        if (kept(page, f)) found.push_back(std::move(f));
    return found;
}

std::vector<Found> people(const Page& page) { return people(page, finds(page)); }

std::vector<Found> people(const Page& page, std::vector<Found> found)
{
    std::vector<Found> people = one_each(std::move(found));
    join_preferred_names(people);
    legal_name_wins(people);
    if (!people.empty() || page.marks().people_table || !page.marks().row_index.isEmpty()) return people;
    for (const Generator* g : generators()) {
        if (!g->only_when_none) continue;
        Candidates weak;
        g->generate(page, weak);
        for (Found& f : weak.found())
            if (!page.marks().role_keys.contains(f.key)) people.push_back(std::move(f));
    }
    return people;
}

PatientContext decide(const Page& page, const std::vector<Found>& people, const LearnedEvidence& learned)
{
    PatientContext rec;
    for (const Found& f : people) rec.candidates.push_back({f.name, f.dob, source_of(f.strength)});
    rec.learned.consulted = learned.consulted;
    rec.learned.system = learned.system;
    rec.learned.warm = learned.warm();
    // Where a profile is in use, only the people standing where the system
    // shows its patient may be chosen (learned.h: fills_in); the rest are
    // offered, never pre-filled.
    std::vector<const Found*> eligible;
    for (const Found& f : people)
        if (!learned.consulted || learned.by_person.value(f.key).fills) eligible.push_back(&f);
    std::vector<const Found*> open;
    for (const Found* f : eligible)
        if (f->strength == Strength::open_record) open.push_back(f);
    const Found* chosen = open.size() == 1 ? open.front() : eligible.size() == 1 ? eligible.front() : nullptr;
    if (!chosen && learned.consulted && eligible.empty() && !people.empty() && people.size() <= MAX_OFFERED) {
        if (learned.warm()) rec.note(NoteKind::why_no_name, QString::fromLatin1(NOT_USUAL_NOTE).arg(learned.system));
        else rec.note(NoteKind::why_no_name, QStringLiteral("choose the patient, or type the details"));
        return note_learning(std::move(rec), learned);
    }
    if (!chosen) return note_learning(no_one(page, people, std::move(rec)), learned);
    const ShapeMatch match = learned.by_person.value(chosen->key);
    // The find at the learned place, with the birth date written there.
    Found f = match.at ? *match.at : *chosen;
    if (match.shape) rec.learned.shape = match.shape->id;
    rec.learned.trusted = match.trusted;
    rec.learned.place = place_key(match.place);
    if (match.at && !chosen->dob.isEmpty() && chosen->dob != f.dob)
        f.notes.append(QStringLiteral("the page also gives this name the date of birth %1: check it").arg(chosen->dob));
    resolve_identifier(page, f);
    rec.name = f.name;
    rec.dob = f.dob;
    rec.identifier = f.identifier;
    rec.identifier_kind = f.identifier_kind;
    weigh(page, f, rec);
    // Before anything is trusted on a system nothing is blue.
    if (learned.consulted && !learned.warm()) rec.confidence = std::min(rec.confidence, CHECK_CONFIDENCE);
    return note_learning(std::move(rec), learned);
}

}  // namespace kestrova::cloud_context::evidence
