// Copies, the print-error box's Retry and the reprint of the last label: each
// label printed is a print job and an audit row of its own.
#include "cloud_app.h"
#include "popup.h"

#include "shell_fixture.h"
#include "qt_print.h"
#include "ui_style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

using namespace kestrova;
using namespace kestrova::cloud;

namespace {

const QString ROW_HEAD = "2026-12-15T09:00:00,Ruth Brannock,04/09/1941,cloud,";
const QString HEADER = "timestamp,name,dob,source,success,error\r\n";

TEST(Copies, EachCopyIsAPrintJobAndAnAuditRow)
{
    test::Shell s;
    s.write_settings(R"({"com_port": "COM7"})");
    CloudApp& app = s.open();
    app.do_capture();
    s.settle();
    CloudPopup* popup = app.popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->copies(), nullptr);
    EXPECT_EQ(popup->copies()->accessibleName(), "Copies");
    EXPECT_EQ(popup->copies()->value(), 1);
    EXPECT_EQ(popup->copies()->maximum(), 5);
    popup->name_field()->setText("Ruth Brannock");
    popup->dob_field()->setText("04/09/1941");
    popup->copies()->setValue(3);
    popup->go();
    EXPECT_EQ(s.printed.size(), 3u);
    EXPECT_EQ(app.status()->text(), "Printed 3 labels: Ruth Brannock  DOB 04/09/1941  [COM7]");
    EXPECT_EQ(s.read(s.files.audit), HEADER + ROW_HEAD + "yes,\r\n" + ROW_HEAD + "yes,\r\n" + ROW_HEAD + "yes,\r\n");

    // The manual card has its own box; one copy keeps the usual status.
    EXPECT_EQ(app.m_copies()->accessibleName(), "Copies");
    app.m_name()->setText("Ruth Brannock");
    app.m_dob()->setText("04/09/1941");
    app.m_copies()->setValue(2);
    app.manual_print();
    EXPECT_EQ(s.printed.size(), 5u);
    EXPECT_EQ(app.status()->text(), "Printed 2 labels: Ruth Brannock  DOB 04/09/1941  [COM7]");
    app.m_copies()->setValue(1);
    app.manual_print();
    EXPECT_EQ(app.status()->text(), "Printed: Ruth Brannock  DOB 04/09/1941  [COM7]");
    EXPECT_EQ(s.read(s.files.audit).count("\r\n"), 7);
}

// Typing 9 in Copies was refused without a word.
TEST(Copies, ANumberOverTheLimitIsRefusedAndTheLimitSaid)
{
    test::Shell s;
    CloudApp& app = s.open();
    app.show();
    QSpinBox* box = app.m_copies();
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_9);
    EXPECT_EQ(box->value(), 1);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "At most 5 copies at a time.");
    box->selectAll();
    QTest::keyClick(box, Qt::Key_3);
    EXPECT_EQ(box->value(), 3);
}

TEST(Retry, TheErrorBoxRunsThePrintAgainForTheLabelsNotPrinted)
{
    const struct Case {
        const char* what;
        int copies;
        int prints_before_failing;
        bool retry;
        QString status_after_failure;
        QString box_tail;  // after the usual text
        QString rows;      // source and success of the audit rows, in order
        QString final_status;
    } cases[] = {
        // The box names whose label Retry prints: another patient may be open
        // by now. The audit says which rows a Retry printed.
        {"one label, retried", 1, 0, true, "Print failed: The printer did not answer.",
         "\n\nRetry printing 1 label for Ruth Brannock, 04/09/1941.", "cloud:no manual-retry:yes",
         "Printed: Ruth Brannock  DOB 04/09/1941  [COM7]"},
        {"one label, OK pressed", 1, 0, false, "Print failed: The printer did not answer.",
         "\n\nRetry printing 1 label for Ruth Brannock, 04/09/1941.", "cloud:no",
         "Print failed: The printer did not answer."},
        // Retry prints the two that are missing, not three more.
        {"the second of three failed", 3, 1, true, "Print failed: The printer did not answer. (1 of 3 labels printed)",
         "\n\n1 of 3 labels were printed.\n\nRetry printing 2 labels for Ruth Brannock, 04/09/1941.",
         "cloud:yes cloud:no manual-retry:yes manual-retry:yes", "Printed 2 labels: Ruth Brannock  DOB 04/09/1941  [COM7]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Shell s;
        s.write_settings(R"({"com_port": "COM7"})");
        s.failing["COM7"] = "The printer did not answer.";
        s.prints_left["COM7"] = c.prints_before_failing;
        QString status_at_box;
        s.notifier.retry_answers = {c.retry};
        s.notifier.before_retry_answer = [&] {
            status_at_box = s.app->status()->text();
            s.failing.clear();  // the paper was put in while the box was open
        };
        CloudApp& app = s.open();
        app.print_label("Ruth Brannock", "04/09/1941", "", c.copies);
        EXPECT_EQ(status_at_box, c.status_after_failure);
        EXPECT_EQ(s.notifier.retry_offered, 1);
        ASSERT_FALSE(s.notifier.boxes.empty());
        EXPECT_EQ(s.notifier.boxes[0].text, "Could not print.\n\nThe printer did not answer.\n\nCheck the printer is on, "
                                             "has label roll, and is connected." + c.box_tail);
        QStringList rows = s.read(s.files.audit).split("\r\n", Qt::SkipEmptyParts).mid(1);
        for (QString& row : rows) row = row.section(',', 3, 3) + ':' + row.section(',', 4, 4);
        EXPECT_EQ(rows.join(' '), c.rows);
        EXPECT_EQ(app.status()->text(), c.final_status);
    }
}

TEST(Reprint, TheLastLabelAgainAfterTheUserNamedItsPatient)
{
    test::Shell s;
    s.write_settings(R"({"com_port": "COM7"})");
    CloudApp& app = s.open();
    QPushButton* button = app.reprint_button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Reprint last label");

    // Nothing rendered yet in this run: nothing to reprint, nothing asked.
    EXPECT_FALSE(button->isEnabled());
    app.reprint_last();
    EXPECT_TRUE(s.printed.empty());
    EXPECT_TRUE(s.notifier.boxes.empty());
    EXPECT_EQ(app.status()->text(), "No label has been printed since Kestrova Cloud started - nothing to reprint.");

    app.print_label("Ruth Brannock", "04/09/1941", "Fasting");
    EXPECT_TRUE(button->isEnabled());
    const QImage on_disk = QImage(s.files.last_label).convertToFormat(QImage::Format_Mono);
    // Two minutes on: a label rendered again would carry another time stamp.
    s.clock.advance(120);

    const QString question = "Print the last label again?\n\nRuth Brannock  DOB 04/09/1941";
    s.notifier.confirm_answers = {false, true};
    app.reprint_last();  // Cancel
    EXPECT_EQ(s.printed.size(), 1u);
    ASSERT_EQ(s.notifier.boxes.size(), 1u);
    EXPECT_EQ(s.notifier.boxes[0], (test::RecordingNotifier::Box{"question Reprint", "Kestrova Cloud", question}));

    app.reprint_last();  // Reprint
    ASSERT_EQ(s.printed.size(), 2u);
    EXPECT_EQ(s.rasters[1].convertToFormat(QImage::Format_Mono), on_disk);
    EXPECT_EQ(s.rasters[1], s.rasters[0]);
    EXPECT_EQ(app.status()->text(), "Printed: Ruth Brannock  DOB 04/09/1941  [COM7]");
    const QStringList rows = s.read(s.files.audit).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2], "2026-12-15T09:02:00,Ruth Brannock,04/09/1941,cloud-reprint,yes,");
}

}  // namespace
