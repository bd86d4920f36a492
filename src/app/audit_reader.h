#pragma once

// The audit log read back, for the window that shows it: rows as the audit
// writer writes them, rows of earlier versions, and damaged lines shown as
// damaged. Reading never writes to the log.

#include <QByteArrayView>
#include <QDate>
#include <QString>

#include <string>
#include <vector>

namespace kestrova::app {

struct AuditRow {
    qsizetype line = 0;  // the file line the row starts on, from 1
    QString timestamp;   // as written: 2024-03-05T14:07:09
    QDate date;          // of the timestamp; invalid when it cannot be read
    QString name, dob, source, error;
    bool success = false;
    // Why the line is not a row the program writes, or empty; `raw` then
    // holds the line as it stands in the file.
    QString damage;
    QString raw;
    bool damaged() const { return !damage.isEmpty(); }
    // Not printed, or sent with a complaint in the error column ("sent, but
    // the printer reports no paper"): the label may not be on the specimen.
    bool failed_or_doubtful() const { return !success || !error.isEmpty(); }
};

struct AuditLog {
    std::vector<AuditRow> rows;  // in file order: oldest first
    bool missing = false;        // no label has been printed yet
    QString error;               // the file exists but could not be read
    qsizetype damaged = 0;       // how many rows are damaged
};

// The log's bytes as rows. A field written with the spreadsheet guard (a
// leading quote before =, +, -, @, tab or CR) reads back as printed. A
// quoted field left open at a line that starts a new row ends there, so one
// cut-off row does not swallow the rows after it.
AuditLog parse_audit_log(QByteArrayView data);

// Reads the file, opened for reading only.
AuditLog read_audit_log(const QString& file);

// What the window is asked to show.
struct AuditFilter {
    // Each word found in the name or the date of birth, in any case, with
    // apostrophes, hyphens and accents ignored (search_key).
    QString text;
    QDate from, to;  // inclusive; an invalid date leaves that end open
    bool failed_or_doubtful = false;
};

// A text as the search compares it: lower case, accents off, apostrophes and
// hyphens gone ("O'Driscoll" and "Zoë Smith-Jones" as "odriscoll" and
// "zoe smithjones").
QString search_key(const QString& text);

// The indexes of the rows the filter shows, newest first. A damaged row is
// shown whatever is asked for, since none of its fields can be trusted.
std::vector<qsizetype> shown_rows(const std::vector<AuditRow>& rows, const AuditFilter& filter);

// The rows as a CSV file of the log's own header and columns, with the same
// quoting and formula guard. A damaged row keeps what was read of it: its
// line number and raw text go in the error column.
std::string audit_csv(const std::vector<const AuditRow*>& rows);

}  // namespace kestrova::app
