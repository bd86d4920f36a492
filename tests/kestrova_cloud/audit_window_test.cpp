// The audit log's window, opened from the main window: newest first, filters
// as the user types, keeps damaged lines in sight, exports what it shows and
// never writes to the log.
#include "audit_window.h"
#include "shell_fixture.h"

#include "app/audit_log.h"
#include "qt_print.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

QStringList column(const cloud::AuditWindow& w, int c)
{
    QStringList out;
    const QAbstractItemModel* m = w.table()->model();
    for (int r = 0; r < m->rowCount(); ++r) out.append(m->data(m->index(r, c)).toString());
    return out;
}

cloud::AuditWindow* open_from_main_window(test::Shell& s)
{
    s.open().show();
    for (QPushButton* b : s.app->findChildren<QPushButton*>())
        if (b->text() == "Audit log") b->click();
    return s.app->findChild<cloud::AuditWindow*>();
}

TEST(AuditWindow, ShowsTheLogNewestFirstFiltersAsTypedAndNeverWritesIt)
{
    test::Shell s;
    const QDateTime t(QDate(2026, 12, 1), QTime(9, 0));
    app::audit_log(s.files.audit, t, "SMITH, John", "04/07/1961", "cloud", true, {}, s.console);
    app::audit_log(s.files.audit, t.addDays(1), "Jane Citizen", "01/02/1970", "manual-retry", false, "No paper\r\nLoad a roll",
                   s.console);
    {
        QFile f(s.files.audit);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("2026-12-03T09:00:00,\"cut off\r\n");  // a row the writer never finished
    }
    app::audit_log(s.files.audit, t.addDays(3), "=John Smithers", "", "cloud-reprint", true, {}, s.console);
    const QByteArray before = s.read(s.files.audit).toUtf8();
    const QDateTime modified = QFileInfo(s.files.audit).lastModified();

    cloud::AuditWindow* w = open_from_main_window(s);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // All of it on the screen (this one is 800 x 600): it once opened partly
    // below the screen's bottom edge.
    EXPECT_TRUE(w->screen()->availableGeometry().contains(w->frameGeometry()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x"
        << w->frameGeometry().height();
    EXPECT_EQ(column(*w, 1), (QStringList{"=John Smithers", "2026-12-03T09:00:00,\"cut off", "Jane Citizen", "SMITH, John"}));
    EXPECT_EQ(column(*w, 0)[0], "2026-12-04 09:00:00");
    EXPECT_EQ(column(*w, 4), (QStringList{"Printed", "Damaged line 5: a quoted field is never closed",
                                          "Failed: No paper Load a roll", "Printed"}));
    EXPECT_TRUE(w->status().contains("Showing 4 of 4 rows")) << w->status().toStdString();
    EXPECT_TRUE(w->status().contains("1 damaged line in the log is shown in amber")) << w->status().toStdString();

    // A damaged line stays in sight during a search, as the status says.
    w->search()->setText("smith");
    EXPECT_EQ(column(*w, 1), (QStringList{"=John Smithers", "2026-12-03T09:00:00,\"cut off", "SMITH, John"}));
    w->search()->setText("john 1961");
    EXPECT_EQ(column(*w, 1), (QStringList{"2026-12-03T09:00:00,\"cut off", "SMITH, John"}));
    EXPECT_TRUE(w->status().contains("shown in amber, whatever the search")) << w->status().toStdString();
    w->search()->clear();
    w->failed_or_doubtful()->setChecked(true);
    EXPECT_EQ(column(*w, 1), (QStringList{"2026-12-03T09:00:00,\"cut off", "Jane Citizen"}));
    w->failed_or_doubtful()->setChecked(false);
    w->from()->setDate(QDate(2026, 12, 2));
    w->to()->setDate(QDate(2026, 12, 2));
    EXPECT_EQ(column(*w, 1), (QStringList{"2026-12-03T09:00:00,\"cut off", "Jane Citizen"}));

    // The export writes the rows shown, with the log's columns and guard.
    s.notifier.save_answer = s.dir.filePath("export.csv");
    w->export_shown();
    EXPECT_EQ(s.read(s.dir.filePath("export.csv")),
              "timestamp,name,dob,source,success,error\r\n"
              "2026-12-03T09:00:00,,,,,\"damaged line 5 of the audit log (a quoted field is never closed): "
              "2026-12-03T09:00:00,\"\"cut off\"\r\n"
              "2026-12-02T09:00:00,Jane Citizen,01/02/1970,manual-retry,no,\"No paper\r\nLoad a roll\"\r\n");
    // Another file already there is replaced only when the user says so.
    const QString exported = s.read(s.dir.filePath("export.csv"));
    s.notifier.boxes.clear();
    w->search()->setText("smith");
    w->export_shown();
    ASSERT_EQ(s.notifier.boxes.size(), 2u);
    EXPECT_EQ(s.notifier.boxes[1].kind, "question Replace");
    EXPECT_EQ(s.read(s.dir.filePath("export.csv")), exported);
    // It never replaces the log, under any spelling of its path, and says so
    // before asking anything else.
    s.notifier.boxes.clear();
    s.notifier.save_answer = s.dir.path() + "/./" + QFileInfo(s.files.audit).fileName();
    w->export_shown();
    ASSERT_EQ(s.notifier.boxes.size(), 2u);
    EXPECT_EQ(s.notifier.boxes[1].kind, "error");
    EXPECT_EQ(s.notifier.boxes[1].text, "Choose another file: the export never replaces the audit log.");

    w->reload();
    w->close();
    EXPECT_EQ(s.read(s.files.audit).toUtf8(), before);
    EXPECT_EQ(QFileInfo(s.files.audit).lastModified(), modified);
}

// Sent, but the printer then said it had no paper: the row keeps "yes" for
// the programs that read the log, and the window shows it as doubtful.
TEST(AuditWindow, ALabelSentToAPrinterWithoutPaperIsShownAsDoubtful)
{
    test::Shell s;
    const QDateTime t(QDate(2026, 12, 1), QTime(9, 0));
    app::audit_log(s.files.audit, t, "Ruth Brannock", "04/09/1941", "cloud", true, {}, s.console);
    app::audit_log(s.files.audit, t.addSecs(60), "Hemi Kingi", "", "cloud", true,
                   "Sent, but the printer reports no paper: check the label", s.console);
    cloud::AuditWindow* w = open_from_main_window(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(column(*w, 4), (QStringList{"Printed? Sent, but the printer reports no paper: check the label", "Printed"}));
    w->failed_or_doubtful()->setChecked(true);
    EXPECT_EQ(column(*w, 1), QStringList{"Hemi Kingi"});
    w->close();
}

TEST(AuditWindow, NoLogYetIsToldPlainly)
{
    test::Shell s;
    cloud::AuditWindow* w = open_from_main_window(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->table()->model()->rowCount(), 0);
    EXPECT_TRUE(w->status().startsWith("No label has been printed yet: the audit log starts at the first print."))
        << w->status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.files.audit));
}

}  // namespace
