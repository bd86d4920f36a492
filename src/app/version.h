#pragma once

namespace kestrova::app {

// The engine's version: printed in the label stamp and the window title.
inline constexpr const char* APP_VERSION = "v19.3";
inline constexpr const char* CLOUD_VERSION = "cloud-v2.4";

}  // namespace kestrova::app
