#pragma once

// The X11 backend's key table, as plain numbers so that no Xlib header
// spreads from here.
#include <QtCore/qnamespace.h>

namespace kestrova::app::platform {

// The X11 key symbol of the key, or 0 (NoSymbol) for a key the hotkey
// cannot use.
unsigned long keysym_of(Qt::Key key);

}  // namespace kestrova::app::platform
