#include "notifier.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kestrova::cloud {

namespace {
class MessageBoxes : public Notifier {
public:
    void warning(QWidget* p, const QString& t, const QString& x) override { QMessageBox::warning(p, t, x); }
    void error(QWidget* p, const QString& t, const QString& x) override { QMessageBox::critical(p, t, x); }
    void info(QWidget* p, const QString& t, const QString& x) override { QMessageBox::information(p, t, x); }
    bool error_with_retry(QWidget* p, const QString& t, const QString& x) override
    {
        QMessageBox box(QMessageBox::Critical, t, x, QMessageBox::NoButton, p);
        QPushButton* retry = box.addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole);
        retry->setAccessibleName(QStringLiteral("Retry"));
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        // Enter must not print again behind a user who only wanted the box gone.
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
        return box.clickedButton() == retry;
    }
    bool confirm(QWidget* p, const QString& t, const QString& x, const QString& yes) override
    {
        QMessageBox box(QMessageBox::Question, t, x, QMessageBox::NoButton, p);
        QPushButton* go = box.addButton(yes, QMessageBox::AcceptRole);
        go->setAccessibleName(yes);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == go;
    }
    QString save_path(QWidget* p, const QString& t, const QString& suggested, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(p, t, suggested, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    }
};
}  // namespace

Notifier& message_boxes()
{
    // Built on the first call and kept until the program exits, so a stored pointer to it stays
    // valid.
    static MessageBoxes boxes;
    return boxes;
}

}  // namespace kestrova::cloud
