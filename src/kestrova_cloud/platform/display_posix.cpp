/*
 * Answers from the environment alone, without opening a display: one variable with a non-empty
 * value is enough.
 */
#include "display.h"

#include <cstdlib>
#include <initializer_list>

namespace kestrova::cloud::platform {

bool display_available()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

}  // namespace kestrova::cloud::platform
