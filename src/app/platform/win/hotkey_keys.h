#pragma once

// The Windows backend's key table: a Qt key and modifiers in Windows' words.
#include <QtCore/qnamespace.h>

#include <optional>

namespace kestrova::app::platform {

// The virtual-key code of the key, or none for a key the hotkey cannot use.
std::optional<unsigned> virtual_key_of(Qt::Key key);
// RegisterHotKey's modifier flags; Meta is the Windows key.
unsigned modifier_flags_of(Qt::KeyboardModifiers modifiers);

}  // namespace kestrova::app::platform
