#include "press_note.h"

#include "ui_style.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace kestrova::cloud {

namespace {
// Below and right of the pointer's tip, clear of the pointer itself.
constexpr QPoint FROM_CURSOR{16, 20};
}  // namespace

PressNote::PressNote(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMaximumWidth(360);
    setFont(ui_font(10, true));
    setAccessibleName(QStringLiteral("Kestrova Cloud"));
    hide_timer_.setSingleShot(true);
    hide_timer_.setInterval(SHOWN_MS);
    connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
}

void PressNote::show_at(const QString& text, const QPoint& cursor, bool good)
{
    setStyleSheet(good ? QStringLiteral("QLabel { background: #e8f4e8; color: #14532d; border: 1px solid %1; padding: 8px 10px; }")
                             .arg(QString::fromLatin1(GOOD_COLOUR))
                       : QStringLiteral("QLabel { background: #fff8e1; color: #5d4037; border: 1px solid %1; padding: 8px 10px; }")
                             .arg(QString::fromLatin1(AMBER)));
    setText(text);
    setAccessibleDescription(text);
    // A short note on one line; a long one wrapped at the note's width.
    setWordWrap(false);
    adjustSize();
    if (width() > maximumWidth()) {
        setWordWrap(true);
        adjustSize();
    }
    QPoint at = cursor + FROM_CURSOR;
    if (const QScreen* screen = QGuiApplication::screenAt(cursor)) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        // No room below the pointer: above it.
        if (at.y() + height() > room.bottom()) at.setY(std::max(room.top(), cursor.y() - height() - 8));
    }
    move(at);
    show();
    raise();
    hide_timer_.start();
    // A screen reader says it at once, as it would a message box.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void PressNote::mousePressEvent(QMouseEvent* event)
{
    hide();
    event->accept();
}

}  // namespace kestrova::cloud
