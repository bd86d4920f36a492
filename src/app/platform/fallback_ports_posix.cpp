#include "fallback_ports.h"

namespace kestrova::app::platform {

// COM names mean nothing here; these are where USB serial printers appear.
const std::vector<const char*>& fallback_port_names()
{
    static const std::vector<const char*> names = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    return names;
}

// The system's own names: no port here is called COM1.
const std::vector<const char*>& offered_port_names() { return fallback_port_names(); }

// No port is called COM3 here: an empty field means the printer is looked for.
const char* empty_port_field_port() { return "Auto"; }

}  // namespace kestrova::app::platform
