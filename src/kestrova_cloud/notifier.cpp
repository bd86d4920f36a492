#include "notifier.h"

#include <QMessageBox>

namespace kestrova::cloud {

namespace {
class MessageBoxes : public Notifier {
public:
    void warning(QWidget* p, const QString& t, const QString& x) override { QMessageBox::warning(p, t, x); }
    void error(QWidget* p, const QString& t, const QString& x) override { QMessageBox::critical(p, t, x); }
    void info(QWidget* p, const QString& t, const QString& x) override { QMessageBox::information(p, t, x); }
};
}  // namespace

Notifier& message_boxes()
{
    static MessageBoxes boxes;
    return boxes;
}

}  // namespace kestrova::cloud
