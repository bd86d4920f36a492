#include "app/ports.h"

namespace kestrova {

QStringList fallback_ports() { return {"COM3", "COM4", "COM5", "COM6"}; }

}  // namespace kestrova
