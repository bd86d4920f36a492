/*
 * Reports failure for every handle, without trying to activate a window.
 */
#include "foreground.h"

namespace kestrova::app::platform {

bool activate_window(std::uintptr_t) { return false; }

}  // namespace kestrova::app::platform
