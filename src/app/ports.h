#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrova::app {

// One serial port as the system enumerates it.
struct PortInfo {
    QString device, description, manufacturer, product;
    std::optional<quint16> vendor_id;
};

struct RankedPort {
    int score = 0;
    QString device, description;
    bool operator==(const RankedPort&) const = default;
};

// USB-to-serial bridge vendors: FTDI, QinHeng (CH340/CH341), Silicon Labs.
inline constexpr quint16 NIIMBOT_LIKELY_VIDS[] = {0x0403, 0x1A86, 0x10C4};

// The serial ports of this machine, in enumeration order.
std::vector<PortInfo> system_ports();

std::vector<std::pair<QString, QString>> list_com_ports(const std::vector<PortInfo>& ports);
// Ports that look like the printer, best first (score, then device name).
std::vector<RankedPort> rank_niimbot_ports(const std::vector<PortInfo>& ports);
int niimbot_score(const PortInfo& port);

// The names tried when no port looks like a printer: COM3..COM6 on Windows;
// the usual USB serial device names elsewhere.
QStringList fallback_ports();

// The ports to try for a print, in order; never empty.
QStringList resolve_printer_ports(const QString& setting_value, const QString& last_good,
                                  const std::vector<PortInfo>& ports, const QStringList& fallback = fallback_ports());

}  // namespace kestrova::app
