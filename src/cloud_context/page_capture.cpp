#include "page_capture.h"

#include "banner.h"
#include "cross_check.h"

#include <cmath>

namespace kestrova::context {

PatientContext read_extension_page(const PageSnapshot& page, const Today& today, Rules rules)
{
    PatientContext rec = parse_patient_banner(page.text, today, rules);
    rec.source = !rec.name.isEmpty() && !rec.source.isEmpty() ? QStringLiteral("extension/") + rec.source
                                                              : QStringLiteral("extension");
    rec = cross_check_title(std::move(rec), page.title, page.text, today, rules);
    if (page.age_s > SNAPSHOT_AGE_NOTE_S)
        rec.notes.append(QStringLiteral("snapshot is %1s old").arg(static_cast<long long>(std::llround(page.age_s))));
    if (!page.focused) rec.notes.append(QStringLiteral("page was not the focused tab - check carefully"));
    return rec;
}

}  // namespace kestrova::context
