/*
 * Supplies a fixed list of COM names, built once on the first call.
 */
#include "fallback_ports.h"

namespace kestrova::app::platform {

const std::vector<const char*>& fallback_port_names()
{
    static const std::vector<const char*> names = {"COM3", "COM4", "COM5", "COM6"};
    return names;
}

}  // namespace kestrova::app::platform
