#include "app/ports.h"

namespace kestrova {

// COM names mean nothing here; these are where USB serial printers appear.
QStringList fallback_ports() { return {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0", "/dev/ttyUSB1"}; }

}  // namespace kestrova
