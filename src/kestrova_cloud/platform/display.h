#pragma once

namespace kestrova::cloud::platform {

// False when the window toolkit would have no display to open (it would
// abort); the caller reports that instead.
bool display_available();

}  // namespace kestrova::cloud::platform
