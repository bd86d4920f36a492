#include "foreground.h"

namespace kestrova {

bool activate_window(std::uintptr_t) { return false; }

}  // namespace kestrova
