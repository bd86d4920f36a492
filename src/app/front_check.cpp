#include "front_check.h"

#include <cmath>

namespace kestrova::app {

FrontNow front_from_snapshots(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader,
                              const std::optional<QString>& live_title, const QString& origin_title)
{
    FrontNow now;
    now.title = live_title;
    const QString title = live_title && !live_title->isEmpty() ? *live_title : origin_title;
    if (const std::optional<cloud_context::PatientContext> read =
            capture_from_extension(store, reader, OnScreen{title, 0}, std::chrono::milliseconds::zero())) {
        // A read that disputes itself or is unsure vouches for no one.
        now.patient = read->usable() ? read->name : QString();
    }
    return now;
}

QString stale_reason(const PopupOrigin& origin, const FrontNow& now, double now_s)
{
    const auto same = [&](const QString& a) { return a.compare(origin.patient, Qt::CaseInsensitive) == 0; };
    if (!origin.patient.isEmpty() && now.patient && !now.patient->isEmpty()) {
        if (same(*now.patient)) return {};
        return QStringLiteral("the browser now shows %1, not %2.").arg(*now.patient, origin.patient);
    }
    if (now.title && !now.title->isEmpty() && !origin.title.isEmpty() && *now.title != origin.title)
        return QStringLiteral("the browser has moved to another page since this popup opened.");
    const double open_s = now_s - origin.opened_at;
    if (!origin.patient.isEmpty() && open_s > POPUP_TRUST_S)
        return QStringLiteral("this popup has been open for %1 seconds and the page may have moved on.")
            .arg(static_cast<long long>(std::floor(open_s)));
    return {};
}

}  // namespace kestrova::app
