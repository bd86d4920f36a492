#include "display.h"

namespace kestrova::cloud {

// A Windows session always has its desktop.
bool display_available() { return true; }

}  // namespace kestrova::cloud
