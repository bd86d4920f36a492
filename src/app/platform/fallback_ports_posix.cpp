#include "fallback_ports.h"

namespace kestrova::app::platform {

// COM names mean nothing here; these are where USB serial printers appear.
const std::vector<const char*>& fallback_port_names()
{
    static const std::vector<const char*> names = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    return names;
}

}  // namespace kestrova::app::platform
