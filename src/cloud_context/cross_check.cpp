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

}  // namespace kestrova::cloud_context
