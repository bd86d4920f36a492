#include "hotkey_field.h"

#include "app/hotkey.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

namespace kestrova::cloud {

namespace {

// The digit under a symbol typed with Shift, on the US layout: Shift+1 is
// recorded as the listener's Shift+1, not as "!".
int digit_under(int key)
{
    switch (key) {
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    case Qt::Key_Ampersand: return Qt::Key_7;
    case Qt::Key_Asterisk: return Qt::Key_8;
    case Qt::Key_ParenLeft: return Qt::Key_9;
    case Qt::Key_ParenRight: return Qt::Key_0;
    default: return key;
    }
}

}  // namespace

QString recorded_hotkey(Qt::KeyboardModifiers modifiers, int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_unknown:
    case 0: return {};
    default: break;
    }
    const Qt::KeyboardModifiers held = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!held) {
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right: return {};
        default: break;
        }
    }
    if ((modifiers & Qt::ShiftModifier) && !(modifiers & Qt::KeypadModifier)) key = digit_under(key);
    QString name;
    if (modifiers & Qt::KeypadModifier) {
        // The number pad has keys of its own that the listener does not know;
        // taking them for the main keys would arm a different key.
        name = QStringLiteral("Num") + QKeySequence(key).toString(QKeySequence::PortableText);
    } else if (name = QString::fromStdString(app::hotkey_key_word(Qt::Key(key))); name.isEmpty()) {
        // A key the hotkey cannot use, named so that the field can say so.
        name = QKeySequence(key).toString(QKeySequence::PortableText);
    }
    QString text;
    if (modifiers & Qt::ControlModifier) text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier) text += QStringLiteral("Alt+");
    if (modifiers & Qt::ShiftModifier) text += QStringLiteral("Shift+");
    if (modifiers & Qt::MetaModifier) text += QStringLiteral("Win+");
    return text + name;
}

bool hotkey_usable(const QString& text)
{
    if (text.trimmed().isEmpty()) return true;
    const app::ParsedHotkey parsed = app::parse_hotkey(text.toStdString());
    return parsed.key.has_value() && !app::takes_over_typing(parsed);
}

HotkeyRecorder::HotkeyRecorder(QComboBox* field) : QObject(field), field_(field)
{
    // Keys reach the drop-down or, once it has passed them on, its text line.
    field_->installEventFilter(this);
    if (QLineEdit* line = field_->lineEdit()) {
        line->installEventFilter(this);
        // No menu to paste from.
        line->setContextMenuPolicy(Qt::NoContextMenu);
    }
    field_->setInsertPolicy(QComboBox::NoInsert);
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event)
{
    // Only key events are looked at, and they are sorted out before the field
    // is touched: the text line still sends events while the drop-down that
    // owns it is being destroyed, when it is no longer a drop-down.
    const QEvent::Type type = event->type();
    if (type != QEvent::InputMethod && type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    if (watched != field_ && watched != field_->lineEdit()) return false;
    if (type == QEvent::InputMethod) return true;
    const bool shortcut = type == QEvent::ShortcutOverride;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool clear = key->key() == Qt::Key_Backspace && !held;
    const QString recorded = recorded_hotkey(key->modifiers(), key->key());
    if (shortcut) {
        // A combination such as Ctrl+A or Ctrl+Z is recorded, not taken by
        // the text line as an editing shortcut.
        if (!clear && recorded.isEmpty()) return false;
        key->accept();
        return true;
    }
    if (clear) {
        field_->setEditText(QString());
        return true;
    }
    if (recorded.isEmpty()) {
        // A modifier alone waits for its key; the dialog's own keys pass.
        const int k = key->key();
        return k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_AltGr || k == Qt::Key_Shift ||
               k == Qt::Key_Meta || k == Qt::Key_Super_L || k == Qt::Key_Super_R;
    }
    field_->setEditText(recorded);
    return true;
}

}  // namespace kestrova::cloud
