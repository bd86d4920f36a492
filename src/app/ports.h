#pragma once

#include "tavrix/port_scoring.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrova::app {

// The printer package says which ports look like the printer.
using tavrix::PortInfo;
using tavrix::printer_port_score;
using tavrix::rank_printer_ports;
using tavrix::RankedPort;

// The serial ports of this machine, in enumeration order.
std::vector<PortInfo> system_ports();

std::vector<std::pair<QString, QString>> list_com_ports(const std::vector<PortInfo>& ports);

// The names tried when no port looks like a printer: COM3..COM6 on Windows;
// the usual USB serial device names elsewhere.
QStringList fallback_ports();

// The port names the settings offer when no port is listed: COM1..COM5 on
// Windows; elsewhere the names USB serial printers appear under.
QStringList offered_port_names();
// What the settings save for a port field left empty: "COM3" on Windows, as
// earlier versions' files have it; "Auto" elsewhere, where no port has that name.
QString empty_port_field_port();

// The ports to try for a print, in order; never empty.
QStringList resolve_printer_ports(const QString& setting_value, const QString& last_good,
                                  const std::vector<PortInfo>& ports, const QStringList& fallback = fallback_ports());

}  // namespace kestrova::app
