#pragma once

// Which serial ports look like the label printer: its name, or a USB-to-serial
// bridge of the kind it is built with.
#include <QString>

#include <optional>
#include <vector>

namespace kestrova::tavrix {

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
inline constexpr quint16 PRINTER_LIKELY_VIDS[] = {0x0403, 0x1A86, 0x10C4};

// How much the port looks like the printer: 0 not at all, 100 it names it.
int printer_port_score(const PortInfo& port);
// Ports that look like the printer, best first (score, then device name).
std::vector<RankedPort> rank_printer_ports(const std::vector<PortInfo>& ports);

}  // namespace kestrova::tavrix
