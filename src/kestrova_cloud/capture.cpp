#include "capture.h"

#include "cloud_context/banner.h"
#include "cloud_context/cross_check.h"
#include "cloud_context/dates.h"
#include "cloud_context/title.h"

#include <cmath>

namespace kestrova::cloud {

using context::Candidate;
using context::PatientContext;

std::optional<PatientContext> capture_from_extension(const snapshot::SnapshotStore& store, const context::Today& today)
{
    const snapshot::SnapshotPtr snap = snapshot::current_snapshot(store);
    if (!snap) return std::nullopt;
    const QString text = QString::fromStdString(snap->text);
    PatientContext rec = context::parse_patient_banner(text, today);
    rec.source = !rec.name.isEmpty() && !rec.source.isEmpty() ? QStringLiteral("extension/") + rec.source
                                                              : QStringLiteral("extension");
    const QString title = QString::fromStdString(snap->title);
    rec = context::cross_check_title(std::move(rec), title, text, today);
    const double age = snap->age();
    if (age > SNAPSHOT_AGE_NOTE_S)
        rec.notes.append(QStringLiteral("snapshot is %1s old").arg(static_cast<long long>(std::llround(age))));
    if (!snap->focused) rec.notes.append(QStringLiteral("page was not the focused tab - check carefully"));
    return rec;
}

PatientContext capture_patient(const snapshot::SnapshotStore& store, const context::Today& today, app::Console& console)
{
    try {
        if (auto rec = capture_from_extension(store, today); rec && !rec->name.isEmpty()) return *rec;
    } catch (const std::exception& e) {
        console.line(std::string("[Cloud] extension capture failed: ") + e.what());
    }
    // Reading the screen is the later fallback; until then the user types.
    PatientContext none;
    none.source = QStringLiteral("none");
    none.notes.append(QStringLiteral("no fresh page from the browser extension"));
    none.notes.append(QString::fromLatin1(TIP_NOTE));
    return none;
}

}  // namespace kestrova::cloud
