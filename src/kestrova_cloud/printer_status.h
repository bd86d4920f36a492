#pragma once

// The main window's printer status line: which port answers, and what the
// printer says about its battery, paper and lid.
#include "app/print_service.h"

#include <QString>

namespace kestrova::cloud {

struct StatusLine {
    QString text;
    QString colour;
    bool operator==(const StatusLine&) const = default;
};
// "Printer: found on COM7 - battery 4/4, paper loaded, lid closed"
StatusLine printer_status_line(const app::PrinterQuery& query);
// Before the first answer.
StatusLine printer_status_checking();

}  // namespace kestrova::cloud
