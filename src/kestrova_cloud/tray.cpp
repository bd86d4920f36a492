/*
 * Puts an icon with a menu in the desktop's notification area and raises balloons from it. The
 * factory at the end tests for such an area at the moment it is called, then builds the Tray,
 * whose constructor draws the icon, connects the click and shows it. The Tray owns the icon, so
 * destroying the Tray also removes it from the desktop.
 */
#include "tray.h"

#include "ui_style.h"

#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kestrova::cloud {

namespace {

// The header's blue with a white K: drawn here, so that the icon needs no file.
QIcon tray_icon()
{
    QIcon icon;
    // Several sizes let the desktop choose a near match instead of scaling one picture. Radius and
    // letter follow the side: at 32 they are 6.4 and 24 pixels.
    for (int side : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(QString::fromLatin1(BLUE)));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, side, side), side / 5.0, side / 5.0);
        QFont f = ui_font(10, true);
        f.setPixelSize(side * 3 / 4);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QStringLiteral("K"));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

class SystemTray final : public Tray {
public:
    SystemTray(QMenu* menu, std::function<void()> open)
    {
        icon_.setIcon(tray_icon());
        icon_.setToolTip(QStringLiteral("Kestrova Cloud"));
        // The icon does not take ownership of the menu, so the caller must keep it alive as long
        // as this object.
        icon_.setContextMenu(menu);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [open](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) open();
        });
        icon_.show();
    }
    void show_message(const QString& title, const QString& text) override
    {
        icon_.showMessage(title, text, QSystemTrayIcon::Information, 10000);
    }

private:
    QSystemTrayIcon icon_;
};

}  // namespace

TrayFactory system_tray()
{
    return [](QMenu* menu, std::function<void()> open) -> std::unique_ptr<Tray> {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
        return std::make_unique<SystemTray>(menu, std::move(open));
    };
}

}  // namespace kestrova::cloud
