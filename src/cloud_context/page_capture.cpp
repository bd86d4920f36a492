/*
 * Builds the patient record for one page snapshot: the page's text is read first, then the title
 * either supplies the name, if the text gave none under the safe rules, or goes to the
 * cross-check.
 */
#include "page_reader.h"

#include "cross_check.h"

#include <cmath>

namespace kestrova::cloud_context {

PatientContext PageReader::read_extension_page(const PageSnapshot& page) const
{
    PatientContext rec = read_page(page.text);
    rec.source = !rec.name.isEmpty() && !rec.source.isEmpty() ? QStringLiteral("extension/") + rec.source
                                                              : QStringLiteral("extension");
    if (rec.name.isEmpty() && rules_ == Rules::safe && !page.title.isEmpty()) {
        // Only the title may name the patient: with care, and never in blue.
        if (PatientContext t = read_title(page.title); !t.name.isEmpty() && allows_title_only(rec, page.text, t)) {
            t.candidates = {Candidate{t.name, t.dob, QStringLiteral("title")}};
            // Copied before rec is overwritten, because t was read from the title and not from the
            // page's text.
            t.full_text = rec.full_text;
            rec = std::move(t);
            hold_title_only(rec, page.text);
        }
    } else {
        rec = cross_check_title(std::move(rec), page.title, page.text);
    }
    // Notes are added last, since the title branch may replace rec and lose earlier ones. An age
    // of exactly SNAPSHOT_AGE_NOTE_S gets no note.
    if (page.age_s > SNAPSHOT_AGE_NOTE_S)
        rec.note(NoteKind::warning, QStringLiteral("snapshot is %1s old").arg(static_cast<long long>(std::llround(page.age_s))));
    if (!page.focused) rec.note(NoteKind::warning, QStringLiteral("page was not the focused tab - check carefully"));
    return rec;
}

}  // namespace kestrova::cloud_context
