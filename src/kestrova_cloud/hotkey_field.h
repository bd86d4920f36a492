#pragma once

// The settings dialog's hotkey field records the combination the user
// presses, written the way the hotkey setting spells it ("Ctrl+Shift+L").
#include <QObject>
#include <QString>

class QComboBox;

namespace kestrova::cloud {

// What a key press records: the modifiers in the order Ctrl, Alt, Shift, Win,
// then the key's name. Empty for a press that records nothing: a modifier
// alone, and Tab, Escape, Enter and the arrows without a modifier, which keep
// their usual work in the dialog. Keys the hotkey cannot use are named too
// ("Ctrl+Space", "Num5"), so that the field can say why it refuses them.
QString recorded_hotkey(Qt::KeyboardModifiers modifiers, int key);

// Whether the hotkey listener would accept the text: one key of its table,
// with any modifiers. The empty text stands for the default hotkey.
bool hotkey_usable(const QString& text);

// Turns an editable drop-down into a recorder: a key press replaces its text
// with the combination; Backspace empties it. Typing and pasting do nothing
// else; the choices of the list stay available.
class HotkeyRecorder : public QObject {
    Q_OBJECT
public:
    explicit HotkeyRecorder(QComboBox* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* field_;
};

}  // namespace kestrova::cloud
