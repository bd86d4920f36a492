// Windows: the popup is ours and in front, so the foreground may be given away.
#include "foreground.h"

#include <windows.h>

namespace kestrova::app::platform {

bool activate_window(std::uintptr_t handle)
{
    const HWND window = reinterpret_cast<HWND>(handle);
    if (!window || !IsWindow(window)) return false;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    return SetForegroundWindow(window) != 0;
}

}  // namespace kestrova::app::platform
