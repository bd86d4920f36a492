#pragma once

#include <vector>

namespace kestrova::app::platform {

// The port names tried when no port looks like the printer.
const std::vector<const char*>& fallback_port_names();
// The names offered in the settings' port list when no port is listed.
const std::vector<const char*>& offered_port_names();
// What the settings' port field left empty stands for.
const char* empty_port_field_port();

}  // namespace kestrova::app::platform
