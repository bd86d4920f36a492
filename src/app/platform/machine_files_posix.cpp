/*
 * Names the fixed system-wide path of the clinic defaults file.
 */
#include "app/settings.h"

namespace kestrova::app {

QString clinic_defaults_file() { return QStringLiteral("/etc/kestrova-cloud/defaults.json"); }

}  // namespace kestrova::app
