#include "fallback_ports.h"

namespace kestrova::app::platform {

const std::vector<const char*>& fallback_port_names()
{
    static const std::vector<const char*> names = {"COM3", "COM4", "COM5", "COM6"};
    return names;
}

const std::vector<const char*>& offered_port_names()
{
    static const std::vector<const char*> names = {"COM1", "COM2", "COM3", "COM4", "COM5"};
    return names;
}

// The settings files of earlier versions, and their readers, expect it.
const char* empty_port_field_port() { return "COM3"; }

}  // namespace kestrova::app::platform
