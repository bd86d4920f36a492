#include "port_scoring.h"

#include <QStringList>

#include <algorithm>

namespace kestrova::tavrix {

int printer_port_score(const PortInfo& port)
{
    QStringList texts;
    for (const QString* t : {&port.description, &port.manufacturer, &port.product})
        if (!t->isEmpty()) texts.append(*t);
    const QString sig = texts.join(u' ').toLower();
    const auto has = [&](const char* s) { return sig.contains(QLatin1String(s)); };
    if (has("niimbot") || has("niim") || sig.split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("b1")))
        return 100;
    if (port.vendor_id && std::find(std::begin(PRINTER_LIKELY_VIDS), std::end(PRINTER_LIKELY_VIDS), *port.vendor_id) !=
                              std::end(PRINTER_LIKELY_VIDS))
        return 60;
    if (has("ch340") || has("ch341")) return 55;
    if (has("usb-serial") || has("usb serial") || has("uart")) return 40;
    if (port.vendor_id) return 10;
    return 0;
}

std::vector<RankedPort> rank_printer_ports(const std::vector<PortInfo>& ports)
{
    std::vector<RankedPort> out;
    for (const PortInfo& p : ports)
        if (const int score = printer_port_score(p); score > 0) out.push_back({score, p.device, p.description});
    std::stable_sort(out.begin(), out.end(), [](const RankedPort& a, const RankedPort& b) {
        return a.score != b.score ? a.score > b.score : a.device < b.device;
    });
    return out;
}

}  // namespace kestrova::tavrix
