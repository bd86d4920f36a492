// The print flow of the main window: every label goes through print_label.
// The engine (app::LabelPrinter) renders and keeps the files; the serial I/O
// runs on a worker thread; the outcome is reported here, on the window thread.
#include "cloud_app.h"

#include "dob_entry.h"
#include "ui_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QThread>

namespace kestrova::cloud {

void CloudApp::manual_print()
{
    const QString name = manual_name_->text().trimmed();
    if (name.isEmpty()) {
        deps_.notifier->warning(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Please enter the patient name."));
        return;
    }
    const std::optional<QString> dob = dob_to_print(manual_dob_, manual_dob_hint_, *deps_.notifier, this, *deps_.clock);
    if (dob) print_label(name, *dob, manual_notes_->text().trimmed());
}

void CloudApp::test_print() { print_label(QStringLiteral("Test Patient"), QStringLiteral("01/01/1980"), QStringLiteral("TEST LABEL")); }

bool CloudApp::refuse_while_printing()
{
    if (!printing_) return false;
    // Not queued: a second label would print behind the user's back.
    set_status(QStringLiteral("Still printing the last label - try again when it is done."), false);
    return true;
}

void CloudApp::print_label(const QString& name, const QString& dob, const QString& notes)
{
    if (refuse_while_printing()) return;
    app::PrintJob job;
    try {
        job = printer_.prepare(name, dob, notes);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        set_status(QStringLiteral("Could not build the label: ") + error, false);
        deps_.notifier->error(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Label error:\n") + error);
        return;
    }

    printing_ = true;
    // Reports from the worker are queued to this window; run in place, they
    // are applied at once.
    const auto on_window = [this](auto f) { QMetaObject::invokeMethod(this, std::move(f), Qt::AutoConnection); };
    auto work = [this, job, name, dob, on_window] {
        const app::PrintOutcome outcome = app::run_print_job(job, deps_.print, *deps_.console, [&](const QString& port) {
            on_window([this, port] { set_status(QStringLiteral("Printing on %1\u2026").arg(port)); });
        });
        on_window([this, name, dob, outcome] { print_finished(name, dob, outcome); });
    };
    if (deps_.print_off_thread) {
        print_thread_.reset(QThread::create(std::move(work)));
        print_thread_->start();
    } else {
        work();
    }
}

void CloudApp::print_finished(const QString& name, const QString& dob, const app::PrintOutcome& outcome)
{
    if (print_thread_) print_thread_->wait();  // it has nothing left to do but end
    print_thread_.reset();
    printing_ = false;
    if (outcome.printed()) {
        // The order is the flow's: time stamp, remembered port, settings
        // file, status line, audit row.
        printer_.printed_on(outcome.port);
        set_status(QStringLiteral("Printed: ") + name + (dob.isEmpty() ? QString() : QStringLiteral("  DOB ") + dob) +
                   QStringLiteral("  [") + outcome.port + u']');
        printer_.audit(name, dob, true);
        return;
    }
    const QString error = outcome.last_error();
    printer_.audit(name, dob, false, error);
    set_status(QStringLiteral("Print failed: ") + error, false);
    deps_.notifier->error(this, QString::fromLatin1(BOX_TITLE),
                          QStringLiteral("Could not print.\n\n") + error +
                              QStringLiteral("\n\nCheck the printer is on, has label roll, and is paired."));
}

}  // namespace kestrova::cloud
