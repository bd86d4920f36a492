#include "ports.h"

#include "platform/fallback_ports.h"

#include <algorithm>

namespace kestrova::app {

std::vector<std::pair<QString, QString>> list_com_ports(const std::vector<PortInfo>& ports)
{
    std::vector<std::pair<QString, QString>> out;
    for (const PortInfo& p : ports) out.emplace_back(p.device, p.description);
    return out;
}

QStringList fallback_ports()
{
    QStringList out;
    for (const char* name : fallback_port_names()) out.append(QString::fromLatin1(name));
    return out;
}

int niimbot_score(const PortInfo& port)
{
    QStringList texts;
    for (const QString* t : {&port.description, &port.manufacturer, &port.product})
        if (!t->isEmpty()) texts.append(*t);
    const QString sig = texts.join(u' ').toLower();
    const auto has = [&](const char* s) { return sig.contains(QLatin1String(s)); };
    if (has("niimbot") || has("niim") || sig.split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("b1")))
        return 100;
    if (port.vendor_id && std::find(std::begin(NIIMBOT_LIKELY_VIDS), std::end(NIIMBOT_LIKELY_VIDS), *port.vendor_id) !=
                              std::end(NIIMBOT_LIKELY_VIDS))
        return 60;
    if (has("ch340") || has("ch341")) return 55;
    if (has("usb-serial") || has("usb serial") || has("uart")) return 40;
    if (port.vendor_id) return 10;
    return 0;
}

std::vector<RankedPort> rank_niimbot_ports(const std::vector<PortInfo>& ports)
{
    std::vector<RankedPort> out;
    for (const PortInfo& p : ports)
        if (const int score = niimbot_score(p); score > 0) out.push_back({score, p.device, p.description});
    std::stable_sort(out.begin(), out.end(), [](const RankedPort& a, const RankedPort& b) {
        return a.score != b.score ? a.score > b.score : a.device < b.device;
    });
    return out;
}

QStringList resolve_printer_ports(const QString& setting_value, const QString& last_good,
                                  const std::vector<PortInfo>& ports, const QStringList& fallback)
{
    const QString chosen = setting_value.trimmed();
    if (!chosen.isEmpty() && chosen.toLower() != QStringLiteral("auto")) return {chosen};
    QStringList candidates;
    for (const RankedPort& r : rank_niimbot_ports(ports)) candidates.append(r.device);
    if (!last_good.isEmpty() && candidates.contains(last_good)) candidates.move(candidates.indexOf(last_good), 0);
    return candidates.isEmpty() ? fallback : candidates;
}

}  // namespace kestrova::app
