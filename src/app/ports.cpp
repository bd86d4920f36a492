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

QStringList offered_port_names()
{
    QStringList out;
    for (const char* name : platform::offered_port_names()) out.append(QString::fromLatin1(name));
    return out;
}

QString empty_port_field_port() { return QString::fromLatin1(platform::empty_port_field_port()); }

QStringList fallback_ports()
{
    QStringList out;
    for (const char* name : platform::fallback_port_names()) out.append(QString::fromLatin1(name));
    return out;
}

QStringList resolve_printer_ports(const QString& setting_value, const QString& last_good,
                                  const std::vector<PortInfo>& ports, const QStringList& fallback)
{
    const QString chosen = setting_value.trimmed();
    if (!chosen.isEmpty() && chosen.toLower() != QStringLiteral("auto")) return {chosen};
    QStringList candidates;
    for (const RankedPort& r : rank_printer_ports(ports)) candidates.append(r.device);
    if (!last_good.isEmpty() && candidates.contains(last_good)) candidates.move(candidates.indexOf(last_good), 0);
    return candidates.isEmpty() ? fallback : candidates;
}

}  // namespace kestrova::app
