#pragma once

// The system's screen-reading backend, chosen by CMake: UI Automation on
// Windows, AT-SPI on Linux desktops, none elsewhere.
#include "cloud_context/accessibility.h"
#include "cloud_context/screen_platform.h"

namespace kestrova::context::platform {

ScreenPlatformFactory system_screen();

}  // namespace kestrova::context::platform
