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
    // An error box with a "Retry" button beside OK: true when Retry was pressed.
    virtual bool error_with_retry(QWidget* parent, const QString& title, const QString& text)
    {
        error(parent, title, text);
        return false;
    }
    // A question: true when the user pressed `yes_text`, false for Cancel.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes_text) = 0;
    // Where to save a file, starting from `suggested`: empty when cancelled.
    // It does not ask whether to replace a file already there: the caller
    // first refuses what it must never write over, then asks.
    virtual QString save_path(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
    {
        (void)parent, (void)title, (void)suggested, (void)filter;
        return {};
    }
};

// The real boxes (QMessageBox, modal).
Notifier& message_boxes();

}  // namespace kestrova::cloud
