// The print flow of the main window: every label goes through print_label.
// The engine (app::LabelPrinter) renders and keeps the files; the serial I/O
// runs on a worker thread; the outcome is reported here, on the window thread.
#include "cloud_app.h"

#include "dob_entry.h"
#include "label_preview.h"
#include "ui_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QSpinBox>
#include <QThread>

#include <algorithm>

namespace kestrova::cloud {

namespace {

QString patient_text(const QString& name, const QString& dob)
{
    return name + (dob.isEmpty() ? QString() : QStringLiteral("  DOB ") + dob);
}

// The audit's source column: the label as asked for, the last label again,
// and a Retry from the print-error box.
constexpr const char* FROM_CLOUD = "cloud";
constexpr const char* FROM_REPRINT = "cloud-reprint";
constexpr const char* FROM_RETRY = "manual-retry";

// "Retry printing 1 label for Jane Citizen, 04/07/1961": whose label a Retry
// prints, since another patient may be open by now.
QString retry_text(int labels, const QString& name, const QString& dob)
{
    return QStringLiteral("Retry printing %1 %2 for %3").arg(labels).arg(labels == 1 ? QStringLiteral("label") : QStringLiteral("labels"), name) +
           (dob.isEmpty() ? QStringLiteral(" (no date of birth).") : QStringLiteral(", ") + dob + u'.');
}

}  // namespace

void CloudApp::manual_print()
{
    const QString name = manual_name_->text().trimmed();
    if (name.isEmpty()) {
        deps_.notifier->warning(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Please enter the patient name."));
        return;
    }
    const std::optional<QString> dob = dob_to_print(manual_dob_, manual_dob_hint_, *deps_.notifier, this, *deps_.clock);
    if (dob) print_label(name, *dob, manual_notes_->text().trimmed(), manual_copies_->value());
}

void CloudApp::test_print() { print_label(QStringLiteral("Test Patient"), QStringLiteral("01/01/1980"), QStringLiteral("TEST LABEL")); }

bool CloudApp::refuse_while_printing()
{
    if (!printing_) return false;
    // Not queued: a second label would print behind the user's back.
    set_status(QString::fromLatin1(STILL_PRINTING), false);
    return true;
}

void CloudApp::print_label(const QString& name, const QString& dob, const QString& notes, int copies,
                           const QString& identifier)
{
    print_from(name, dob, notes, copies, FROM_CLOUD, identifier);
}

bool CloudApp::printer_can_print_or_user_says_so()
{
    const QString complaint = last_query_ ? printer_complaint(*last_query_) : QString();
    if (complaint.isEmpty()) return true;
    return deps_.notifier->confirm(this, QString::fromLatin1(BOX_TITLE),
                                   QStringLiteral("The printer reports %1. Print anyway?").arg(complaint),
                                   QStringLiteral("Print anyway"));
}

void CloudApp::print_from(const QString& name, const QString& dob, const QString& notes, int copies, const char* source,
                          const QString& identifier)
{
    if (refuse_while_printing() || !printer_can_print_or_user_says_so()) return;
    app::PrintJob job;
    try {
        job = printer_.prepare(name, dob, notes, identifier);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        set_status(QStringLiteral("Could not build the label: ") + error, false);
        deps_.notifier->error(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Label error:\n") + error);
        return;
    }
    // The label kept for a reprint is the one last_label.png now holds.
    last_label_ = LastLabel{job.image, name, dob};
    start_print(job, name, dob, std::clamp(copies, 1, MAX_COPIES), source,
                [this, name, dob, notes, identifier](int left) {
                    print_from(name, dob, notes, left, FROM_RETRY, identifier);
                });
}

void CloudApp::reprint_last()
{
    if (refuse_while_printing()) return;
    if (!last_label_) {
        set_status(QStringLiteral("No label has been printed since Kestrova Cloud started - nothing to reprint."), false);
        return;
    }
    // The raster carries a patient's name: the user says whose label this is
    // before it prints again.
    if (!deps_.notifier->confirm(this, QString::fromLatin1(BOX_TITLE),
                                 QStringLiteral("Print the last label again?\n\n") +
                                     patient_text(last_label_->name, last_label_->dob),
                                 QStringLiteral("Reprint")))
        return;
    reprint_confirmed(FROM_REPRINT);
}

void CloudApp::reprint_confirmed(const char* source)
{
    if (refuse_while_printing() || !last_label_ || !printer_can_print_or_user_says_so()) return;
    start_print(printer_.job_for(last_label_->image), last_label_->name, last_label_->dob, 1, source,
                [this](int) { reprint_confirmed(FROM_RETRY); });
}

void CloudApp::start_print(const app::PrintJob& job, const QString& name, const QString& dob, int copies,
                           const char* source, Again again)
{
    printing_ = true;
    update_print_actions();
    // Reports from the worker are queued to this window; run in place, they
    // are applied at once.
    const auto on_window = [this](auto f) { QMetaObject::invokeMethod(this, std::move(f), Qt::AutoConnection); };
    auto work = [this, job, name, dob, copies, source, again = std::move(again), on_window] {
        int printed = 0;
        app::PrintOutcome last;
        {
            // A printer status query under way stops at its next step and lets go
            // of the port. The port is let go before the outcome is reported: a
            // Retry from the error box prints again.
            const std::unique_lock<std::mutex> turn = port_turns_.print_turn();
            app::run_copies(
                job, copies, deps_.print, *deps_.console,
                [&](int copy, const QString& port) {
                    on_window([this, port, copy, copies] {
                        set_status(copies == 1 ? QStringLiteral("Printing on %1\u2026").arg(port)
                                               : QStringLiteral("Printing label %1 of %2 on %3\u2026").arg(copy + 1).arg(copies).arg(port));
                    });
                },
                [&](int copy, const app::PrintOutcome& outcome) {
                    last = outcome;
                    if (outcome.printed()) ++printed;
                    on_window([this, name, dob, copy, copies, outcome, source] {
                        copy_finished(name, dob, copy, copies, outcome, source);
                    });
                });
        }
        on_window([this, name, dob, copies, last, printed, again] { run_finished(name, dob, copies, last, printed, again); });
    };
    if (deps_.print_off_thread) {
        print_thread_.reset(QThread::create(std::move(work)));
        print_thread_->start();
    } else {
        work();
    }
}

void CloudApp::copy_finished(const QString& name, const QString& dob, int copy, int copies, const app::PrintOutcome& outcome,
                             const char* source)
{
    if (!outcome.printed()) {
        printer_.audit(name, dob, false, outcome.last_error(), source);
        return;
    }
    // The order is the flow's: time stamp, remembered port, settings file,
    // status line, audit row.
    printer_.printed_on(outcome.port);
    if (copy + 1 == copies) {
        const QString what = copies == 1 ? QStringLiteral("Printed: ") : QStringLiteral("Printed %1 labels: ").arg(copies);
        set_status(what + patient_text(name, dob) + QStringLiteral("  [") + outcome.port + u']');
    }
    printer_.audit(name, dob, true, {}, source);
}

void CloudApp::run_finished(const QString& name, const QString& dob, int copies, const app::PrintOutcome& last, int printed,
                            const Again& again)
{
    if (print_thread_) print_thread_->wait();  // it has nothing left to do but end
    print_thread_.reset();
    printing_ = false;
    update_print_actions();
    // The printer's state may have changed with the print (paper run out,
    // lid opened): ask it now that the port is free. A printer that says it
    // cannot print has taken the label without printing it.
    if (last.printed()) {
        check_after_print_ = true;
        refresh_printer_status(true);
        return;
    }
    refresh_printer_status();
    const QString error = last.last_error();
    QString status = QStringLiteral("Print failed: ") + error;
    QString box = QStringLiteral("Could not print.\n\n") + error +
                  QStringLiteral("\n\nCheck the printer is on, has label roll, and is connected.");
    const int left = copies - printed;
    if (printed > 0) {
        status += QStringLiteral(" (%1 of %2 labels printed)").arg(printed).arg(copies);
        box += QStringLiteral("\n\n%1 of %2 labels were printed.").arg(printed).arg(copies);
    }
    box += QStringLiteral("\n\n") + retry_text(left, name, dob);
    set_status(status, false);
    if (deps_.notifier->error_with_retry(this, QString::fromLatin1(BOX_TITLE), box) && again) again(left);
}

void CloudApp::refresh_printer_status(bool after_print)
{
    // Nobody reads it while the window is hidden (in the notification area).
    if (!deps_.heartbeat || printing_ || querying_ || (!isVisible() && !after_print)) return;
    // Only the chosen port or ports that look like the printer: every 30
    // seconds, nothing is sent to other devices that happen to be attached.
    const QStringList ports = printer_.ports(false);
    if (printer_status_->text().isEmpty()) show_printer_status(printer_status_checking());
    querying_ = true;
    const auto on_window = [this](auto f) { QMetaObject::invokeMethod(this, std::move(f), Qt::AutoConnection); };
    auto work = [this, ports, on_window] {
        std::optional<PrinterQuery> result;
        if (const std::unique_lock<std::mutex> turn = port_turns_.query_turn(); turn.owns_lock()) {
            const app::StopAsked stop = [this] { return closing_.load() || port_turns_.print_waiting(); };
            try {
                result = query_printer(ports, [&](const QString& port) { return deps_.heartbeat(port, stop); });
            } catch (const app::QueryStopped&) {
                // A print wanted the port: its own outcome says more than this query would.
            }
        }
        on_window([this, result] { query_finished(result); });
    };
    if (deps_.print_off_thread) {
        query_thread_.reset(QThread::create(std::move(work)));
        query_thread_->start();
    } else {
        work();
    }
}

void CloudApp::query_finished(const std::optional<PrinterQuery>& query)
{
    if (query_thread_) query_thread_->wait();
    query_thread_.reset();
    querying_ = false;
    if (!query) return;
    last_query_ = query;
    show_printer_status(printer_status_line(*query));
    if (!check_after_print_) return;
    check_after_print_ = false;
    if (const QString complaint = printer_complaint(*query); !complaint.isEmpty()) {
        const QString text = QStringLiteral("Sent, but the printer reports %1: check the label").arg(complaint);
        set_status(text, false);
        status_->setStyleSheet(QStringLiteral("color: %1; background: white;").arg(AMBER));
        deps_.notifier->warning(this, QString::fromLatin1(BOX_TITLE), text);
    }
}

void CloudApp::show_printer_status(const StatusLine& line)
{
    printer_status_->setText(line.text);
    printer_status_->setAccessibleDescription(line.text);  // a screen reader hears it, not only the name
    printer_status_->setStyleSheet(QStringLiteral("color: %1; background: white;").arg(line.colour));
    printer_status_->setVisible(true);
}

}  // namespace kestrova::cloud
