#include "display.h"

namespace kestrova::cloud::platform {

// A Windows session always has its desktop.
bool display_available() { return true; }

}  // namespace kestrova::cloud::platform
