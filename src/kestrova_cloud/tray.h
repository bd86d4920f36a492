#pragma once

// The program's icon in the notification area. A desktop without one gets no
// Tray at all, and the main window then closes as it always did.
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace kestrova::cloud {

class Tray {
public:
    virtual ~Tray() = default;
    // A balloon beside the icon.
    virtual void show_message(const QString& title, const QString& text) = 0;
};

// Makes the icon with its menu; `open` runs when the icon itself is clicked.
// Returns nullptr where the desktop has no notification area.
using TrayFactory = std::function<std::unique_ptr<Tray>(QMenu* menu, std::function<void()> open)>;

// The desktop's own notification area, when it has one.
TrayFactory system_tray();

}  // namespace kestrova::cloud
