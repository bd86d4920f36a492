#include "cross_check.h"

#include "dates.h"
#include "evidence.h"
#include "title.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestrova::cloud_context {

namespace {
// A loaded page has more words than a shell with a loading message.
constexpr qsizetype TITLE_ONLY_MIN_PAGE_WORDS = 40;
// Amber: usable with care.
constexpr double TITLE_ONLY_CONFIDENCE = 0.8;
// Below the popup's bar for a usable capture.
constexpr double TITLE_ONLY_NO_DOB_CONFIDENCE = 0.45;
// A page's pick under a title naming someone the page does not weigh: amber.
constexpr double TITLE_SET_ASIDE_CONFIDENCE = 0.85;

bool same_name(const Candidate& c, const QString& name) { return c.name.toLower() == name.toLower(); }
}  // namespace

QString quoted(const QString& name)
{
    return name.contains(u'\'') ? u'"' + name + u'"' : u'\'' + name + u'\'';
}

bool names_overlap(const QString& a, const QString& b)
{
    const QString la = a.toLower(), lb = b.toLower();
    if (la.contains(lb) || lb.contains(la)) return true;
    // A title shortens a name to given and family name: "Cormac O'Sullivan"
    // is "Cormac Joseph O'Sullivan" without the middle name.
    const auto words = [](const QString& s) {
        const QStringList list = s.split(u' ', Qt::SkipEmptyParts);
        return QSet<QString>(list.begin(), list.end());
    };
    const QSet<QString> wa = words(la), wb = words(lb);
    return wa.size() >= 2 && wb.size() >= 2 && (wa.contains(wb) || wb.contains(wa));
}

bool PageReader::allows_title_only(const PatientContext& page_read, const QString& page_text,
                                   const PatientContext& title_read) const
{
    const Today& today = *today_;
    const QString& title_name = title_read.name;
    // The page's own birth date for that name, or the one it labels: another
    // person's record under a title left over from the one before.
    if (const QString page_dob = dob_for_name(page_text, title_name, today);
        !page_dob.isEmpty() && !title_read.dob.isEmpty() && page_dob != title_read.dob)
        return false;
    switch (how_page_names(page_text, title_name, today)) {
    case NamedOnPage::as_a_heading:
    case NamedOnPage::in_a_list: return false;
    // One of the people the page names as a patient: the title says which.
    case NamedOnPage::as_patient: return true;
    case NamedOnPage::not_named: break;
    }
    for (const Note& note : page_read.notes)
        if (note.kind == NoteKind::why_no_name) return false;
    if (name_in_text(title_name, page_text)) return true;
    // A page that has not loaded yet: a few words, or a loading message. The
    // title may still name the patient shown before.
    static const auto RE_LOADING = QRegularExpression(QStringLiteral("\\bloading\\b"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype words = page_text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    return words >= TITLE_ONLY_MIN_PAGE_WORDS && !page_text.left(2000).contains(RE_LOADING);
}

void hold_title_only(PatientContext& rec, const QString& page_text)
{
    if (!rec.dob.isEmpty() && writes_month_first(page_text)) {
        const QString swapped = with_day_and_month_swapped(rec.dob);
        rec.dob = parse_dmy(swapped).isValid() ? swapped : QString();
    }
    rec.confidence = std::min(rec.confidence, rec.dob.isEmpty() ? TITLE_ONLY_NO_DOB_CONFIDENCE : TITLE_ONLY_CONFIDENCE);
    if (!has_note(rec.notes, QString::fromLatin1(TITLE_ONLY_NOTE))) rec.note(NoteKind::warning, QString::fromLatin1(TITLE_ONLY_NOTE));
}

void override_with_title(PatientContext& rec, const PatientContext& title_read, const QString& page_text,
                         const QString& note_tail, const PageReader& reader)
{
    const Today& today = reader.today();
    const Candidate old{rec.name, rec.dob, rec.source};
    const QString& name = title_read.name;
    // The safe rules take only a date the page gives this person; the first
    // rules' nearest date could belong to the line above, another person.
    QString dob = reader.rules() == Rules::safe ? dob_for_name(page_text, name, today) : dob_near_name(page_text, name, today);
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

PatientContext PageReader::cross_check_title(PatientContext rec, const QString& title, const QString& text) const
{
    if (rec.name.isEmpty() || title.isEmpty()) return rec;
    const Today& today = *today_;
    const PatientContext t = read_title(title);
    if (t.name.isEmpty()) return rec;
    if (rec.name.toLower() == t.name.toLower()) {
        rec.confidence = std::min(0.99, rec.confidence + 0.05);
        rec.note(NoteKind::info, QStringLiteral("confirmed by page title"));
        return rec;
    }
    if (names_overlap(rec.name, t.name)) return rec;
    if (rules_ == Rules::safe) {
        // A phrase the page shows as its own heading, tab or menu item is the
        // page's name, not a person's; a person the page shows only in a list
        // (recently viewed, results, appointments) is the one before, in a
        // title the app has not updated. Neither is weighed against the page.
        switch (how_page_names(text, t.name, today)) {
        // Either way the page's pick stands, amber: the title does not agree.
        case NamedOnPage::as_a_heading:
            rec.note(NoteKind::warning, QStringLiteral("the page title's ") + quoted(t.name) +
                             QStringLiteral(" is a heading of the page, not a person"));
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
    }
    // The safe reading never lets a title override the page: titles go
    // stale (an app that never updates its title), name a section or a
    // product, or name someone the page only lists. A title naming someone
    // else makes a dispute, and the user chooses.
    if (rules_ != Rules::safe && name_in_text(t.name, text)) {
        override_with_title(rec, t, text, QStringLiteral(" overridden: the page title names %1 and they are on the page"),
                            *this);
        return rec;
    }
    rec.disputed = true;
    rec.confidence = std::min(rec.confidence, 0.55);
    rec.note(NoteKind::dispute, QStringLiteral("DISPUTED: page title says ") + quoted(t.name));
    // The popup asks the user to choose: the page's pick and the title's
    // name are the first two candidates, so both are offered.
    std::erase_if(rec.candidates, [&](const Candidate& c) { return same_name(c, t.name); });
    const auto pick = std::find_if(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return same_name(c, rec.name); });
    const Candidate page_pick = pick != rec.candidates.end() ? *pick : Candidate{rec.name, rec.dob, rec.source};
    if (pick != rec.candidates.end()) rec.candidates.erase(pick);
    // The title's person with the date the page gives them, when it does.
    QString title_dob = rules_ == Rules::safe ? dob_for_name(text, t.name, today) : QString();
    if (title_dob.isEmpty()) title_dob = t.dob;
    rec.candidates.insert(rec.candidates.begin(), {page_pick, Candidate{t.name, title_dob, QStringLiteral("title")}});
    return rec;
}

}  // namespace kestrova::cloud_context
