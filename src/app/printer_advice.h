#pragma once

// A printer error in the system's words ("Could not open /dev/ttyS0:
// Inappropriate ioctl for device") is for the audit log and the console; the
// user is told what they can do about it.
#include <QString>

namespace kestrova::app {

// What the user can do about a print error, or empty when its own text
// already says it.
QString printer_error_advice(const QString& error);

}  // namespace kestrova::app
