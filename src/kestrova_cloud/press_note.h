#pragma once

#include <QLabel>
#include <QTimer>

class QMouseEvent;

namespace kestrova::cloud {

// The answer to a hotkey press that opens no popup ("Still printing...",
// "Close the open message first..."): a brief note beside the mouse pointer,
// over every window, because the user is looking at the browser and not at
// our main window behind it. It never takes the keyboard from the browser,
// and goes after a few seconds or at a click.
class PressNote : public QLabel {
    Q_OBJECT
public:
    static constexpr int SHOWN_MS = 5000;

    explicit PressNote(QWidget* parent = nullptr);

    // Shows `text` beside `cursor` (global pixels), inside that screen; in
    // green when `good` (a label printed), otherwise in amber.
    void show_at(const QString& text, const QPoint& cursor, bool good = false);
    const QTimer& hide_timer() const { return hide_timer_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTimer hide_timer_;
};

}  // namespace kestrova::cloud
