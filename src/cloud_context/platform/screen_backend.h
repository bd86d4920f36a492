#pragma once

// The system's screen-reading backend, chosen by CMake: UI Automation on
// Windows, AT-SPI on Linux desktops, none elsewhere.
#include "cloud_context/accessibility.h"
#include "cloud_context/screen_platform.h"

namespace kestrova::cloud_context::platform {

ScreenPlatformFactory system_screen();

// What the screen source is called on screen: captures keep the source tag
// "uia" in what they store, whatever the system reads the screen with.
QString system_screen_name();

}  // namespace kestrova::cloud_context::platform
