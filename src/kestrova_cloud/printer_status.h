#pragma once

// The main window's printer status: which port answers, and what the
// printer's heartbeat says about its battery, paper and lid.
#include "tavrix/printer_client.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrova::cloud {

// One heartbeat on one port; throws with the reason when none comes.
using HeartbeatReader = std::function<tavrix::Heartbeat(const QString& port)>;

struct PrinterQuery {
    QStringList ports;               // asked, in order
    std::optional<QString> found_on;  // the first port whose printer answered
    tavrix::Heartbeat heartbeat;      // that printer's answer
    QString error;                    // the last port's failure when none answered
};

// Asks each port in turn until a printer answers. A QueryStopped from the
// reader is not a port's failure: it leaves this function unchanged.
PrinterQuery query_printer(const QStringList& ports, const HeartbeatReader& read);

// The heartbeat's fields as this program reads them: power level 1 to 4 as
// bars of battery, a non-zero paper state as no paper, a non-zero closing
// state as an open lid.
inline constexpr int BATTERY_BARS = 4;

struct StatusLine {
    QString text;
    QString colour;
    bool operator==(const StatusLine&) const = default;
};
// "Printer: found on COM7 - battery 4/4, paper loaded, lid closed"
StatusLine printer_status_line(const PrinterQuery& query);
// Before the first answer.
StatusLine printer_status_checking();
// What stops the printer that answered from printing a label: "no paper",
// "the lid open", or empty.
QString printer_complaint(const PrinterQuery& query);

}  // namespace kestrova::cloud
