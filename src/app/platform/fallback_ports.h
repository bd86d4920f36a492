#pragma once

#include <vector>

namespace kestrova::app::platform {

// The port names tried when no port looks like the printer.
const std::vector<const char*>& fallback_port_names();

}  // namespace kestrova::app::platform
