#pragma once

#include "console.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <string_view>

namespace kestrova::app {

// One CSV field, quoted only when it holds a comma, a double quote, CR or LF.
// A field starting with =, +, -, @, tab or CR is written with a leading single
// quote, so that a spreadsheet shows it as text instead of running it.
std::string csv_field(std::string_view value);

// Appends one row to the audit log (header first when the file did not exist).
// The row is on disk before this returns. Failures write
// "Could not write audit log: ..." to the console and are otherwise ignored.
void audit_log(const QString& file, const QDateTime& when, std::string_view name, std::string_view dob,
               std::string_view source, bool success, std::string_view error = {},
               Console& console = standard_output());

}  // namespace kestrova::app
