#pragma once

#include <QString>

class QWidget;

namespace kestrova::cloud {

// Message boxes, behind one interface so that tests can record them instead
// of waiting on a modal box.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real boxes (QMessageBox, modal).
Notifier& message_boxes();

}  // namespace kestrova::cloud
