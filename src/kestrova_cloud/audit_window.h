#pragma once

#include "app/audit_reader.h"

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableView;

namespace kestrova::cloud {

class Notifier;
class AuditModel;

// Who printed what, when, and whether it printed: the audit log, newest
// first, with a search, a date range, "failed only" and an export of the
// rows shown. The window only ever reads the log.
class AuditWindow : public QWidget {
    Q_OBJECT
public:
    AuditWindow(QString audit_file, Notifier& notifier, QWidget* parent = nullptr);
    ~AuditWindow() override;

    // Reads the log again; the search stays, the dates widen to the log's.
    void reload();
    void export_shown();

    // For tests: the rows shown, as the table shows them.
    QTableView* table() const { return table_; }
    QLineEdit* search() const { return search_; }
    QDateEdit* from() const { return from_; }
    QDateEdit* to() const { return to_; }
    QCheckBox* failed_or_doubtful() const { return failed_or_doubtful_; }
    QString status() const;

private:
    void refilter();
    app::AuditFilter filter() const;

    QString file_;
    Notifier& notifier_;
    app::AuditLog log_;
    AuditModel* model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QCheckBox* failed_or_doubtful_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
    bool filling_ = false;  // the dates are being set from the log, not by the user
};

}  // namespace kestrova::cloud
