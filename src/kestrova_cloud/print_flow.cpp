// The main window's side of printing: what the user is asked and told. The
// print itself, start to end, is the engine's (app::PrintService).
#include "cloud_app.h"

#include "dob_entry.h"
#include "label_preview.h"
#include "press_note.h"
#include "ui_style.h"

#include "app/printer_advice.h"

#include <QCursor>

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace kestrova::cloud {

namespace {

QString patient_text(const QString& name, const QString& dob)
{
    return name + (dob.isEmpty() ? QString() : QStringLiteral("  DOB ") + dob);
}

// "Retry printing 1 label for Jane Citizen, 04/07/1961": whose label a Retry
// prints, since another patient may be open by now.
QString retry_text(int labels, const QString& name, const QString& dob)
{
    return QStringLiteral("Retry printing %1 %2 for %3").arg(labels).arg(labels == 1 ? QStringLiteral("label") : QStringLiteral("labels"), name) +
           (dob.isEmpty() ? QStringLiteral(" (no date of birth).") : QStringLiteral(", ") + dob + u'.');
}

}  // namespace

void CloudApp::connect_prints()
{
    connect(&prints_, &app::PrintService::busy_changed, this, [this] { update_print_actions(); });
    connect(&prints_, &app::PrintService::trying_copy, this, [this](int copy, int copies, const QString& port) {
        set_status(copies == 1 ? QStringLiteral("Printing on %1\u2026").arg(port)
                               : QStringLiteral("Printing label %1 of %2 on %3\u2026").arg(copy + 1).arg(copies).arg(port));
    });
    connect(&prints_, &app::PrintService::copy_printed, this,
            [this](const QString& name, const QString& dob, int copy, int copies, const QString& port) {
                if (copy + 1 != copies) return;
                learn_from_print(name, dob);
                const QString what = copies == 1 ? QStringLiteral("Printed: ") : QStringLiteral("Printed %1 labels: ").arg(copies);
                set_status(what + patient_text(name, dob) + QStringLiteral("  [") + port + u']');
                // The user is looking at the browser, not at this window behind it.
                note_at_pointer(what + name.toUpper(), true);
            });
    connect(&prints_, &app::PrintService::slow_print, this, [this] { note_at_pointer(QStringLiteral("Printing\u2026")); });
    connect(&prints_, &app::PrintService::run_failed, this, &CloudApp::print_failed);
    connect(&prints_, &app::PrintService::query_started, this, [this] {
        if (printer_status_->text().isEmpty()) show_printer_status(printer_status_checking());
    });
    connect(&prints_, &app::PrintService::state_read, this,
            [this](const app::PrinterQuery& query) { show_printer_status(printer_status_line(query)); });
    connect(&prints_, &app::PrintService::printed_but, this, [this](const QString& complaint) {
        const QString text = app::sent_but_text(complaint);
        set_status(text, false);
        status_->setStyleSheet(QStringLiteral("color: %1; background: white;").arg(AMBER));
        note_at_pointer(text);
        deps_.notifier->warning(this, QString::fromLatin1(BOX_TITLE), text);
        give_focus_back();
    });
}

void CloudApp::learn_from_print(const QString& name, const QString& dob)
{
    if (!to_learn_) return;
    const auto [captured, printed_name, printed_dob] = std::move(*to_learn_);
    to_learn_.reset();
    if (printed_name != name || printed_dob != dob) return;
    if (const QString said = learner_.learn(captured, name, dob); !said.isEmpty())
        console(QStringLiteral("[Cloud] learned: ") + said);
}

void CloudApp::manual_print()
{
    to_learn_.reset();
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
    if (!prints_.printing()) return false;
    // Not queued: a second label would print behind the user's back.
    set_status(QString::fromLatin1(STILL_PRINTING), false);
    return true;
}

void CloudApp::note_at_pointer(const QString& text, bool good)
{
    if (!press_note_) press_note_ = new PressNote(this);
    press_note_->show_at(text, QCursor::pos(), good);
}

void CloudApp::not_printed(const QString& why)
{
    set_status(QStringLiteral("Not printed: ") + why, false);
    note_at_pointer(QStringLiteral("Not printed"));
}

void CloudApp::give_focus_back()
{
    // The keyboard goes back to the window the print was asked for from,
    // whichever way its boxes ended.
    if (print_return_to_ && deps_.activate_window) deps_.activate_window(print_return_to_);
}

bool CloudApp::printer_can_print_or_user_says_so()
{
    const QString complaint = prints_.complaint();
    if (complaint.isEmpty()) return true;
    const bool yes = deps_.notifier->confirm(this, QString::fromLatin1(BOX_TITLE),
                                             QStringLiteral("The printer reports %1. Print anyway?").arg(complaint),
                                             QStringLiteral("Print anyway"));
    if (!yes) not_printed(QStringLiteral("the printer reports %1.").arg(complaint));
    give_focus_back();
    return yes;
}

void CloudApp::print_when_ready(std::function<std::optional<QString>()> start)
{
    // The question before a print is asked from what the printer says now,
    // not from an answer given before it last changed.
    prints_.with_fresh_status([this, start = std::move(start)] {
        if (refuse_while_printing() || !printer_can_print_or_user_says_so()) return;
        label_error(start());
    });
}

void CloudApp::print_label(const QString& name, const QString& dob, const QString& notes, int copies,
                           const QString& identifier, std::uintptr_t return_to)
{
    print_return_to_ = return_to;
    if (refuse_while_printing()) return;
    const app::PrintRequest request{name, dob, notes, identifier, std::clamp(copies, 1, MAX_COPIES)};
    print_when_ready([this, request] { return prints_.print(request); });
}

void CloudApp::label_error(const std::optional<QString>& error)
{
    if (!error) return;
    set_status(QStringLiteral("Could not build the label: ") + *error, false);
    note_at_pointer(QStringLiteral("Not printed"));
    deps_.notifier->error(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Label error:\n") + *error);
    give_focus_back();
}

void CloudApp::reprint_last()
{
    if (refuse_while_printing()) return;
    const std::optional<app::LastLabel>& last = prints_.last_label();
    if (!last) {
        set_status(QStringLiteral("No label has been printed since Kestrova Cloud started - nothing to reprint."), false);
        return;
    }
    // The raster carries a patient's name: the user says whose label this is
    // before it prints again.
    if (!deps_.notifier->confirm(this, QString::fromLatin1(BOX_TITLE),
                                 QStringLiteral("Print the last label again?\n\n") + patient_text(last->name, last->dob),
                                 QStringLiteral("Reprint")))
        return;
    print_return_to_ = 0;
    if (refuse_while_printing() || !prints_.last_label()) return;
    print_when_ready([this]() -> std::optional<QString> {
        if (prints_.last_label()) prints_.reprint();
        return std::nullopt;
    });
}

void CloudApp::print_failed(const QString& name, const QString& dob, int copies, int printed, const QString& error,
                            const app::Retry& retry)
{
    refresh_printer_status();
    // What the user can do, first; the system's own words stay in the box's
    // details, the audit log and the console.
    const QString advice = app::printer_error_advice(error);
    QString status = QStringLiteral("Print failed: ") + (advice.isEmpty() ? error : advice);
    QString box = advice.isEmpty() ? QStringLiteral("Could not print.\n\n") + error +
                                         QStringLiteral("\n\nCheck the printer is on, has label roll, and is connected.")
                                   : QStringLiteral("Could not print.\n\n") + advice + QStringLiteral("\n\n(") + error + u')';
    if (printed > 0) {
        status += QStringLiteral(" (%1 of %2 labels printed)").arg(printed).arg(copies);
        box += QStringLiteral("\n\n%1 of %2 labels were printed.").arg(printed).arg(copies);
    }
    box += QStringLiteral("\n\n") + retry_text(copies - printed, name, dob);
    set_status(status, false);
    note_at_pointer(QStringLiteral("Not printed"));
    const bool again = deps_.notifier->error_with_retry(this, QString::fromLatin1(BOX_TITLE), box);
    give_focus_back();
    if (!again || refuse_while_printing()) return;
    print_when_ready([this, retry] { return prints_.retry(retry); });
}

void CloudApp::refresh_printer_status()
{
    // Nobody reads it while the window is hidden (in the notification area).
    if (isVisible()) prints_.refresh_status();
}

void CloudApp::show_printer_status(const StatusLine& line)
{
    printer_status_->setText(line.text);
    printer_status_->setAccessibleDescription(line.text);  // a screen reader hears it, not only the name
    printer_status_->setStyleSheet(QStringLiteral("color: %1; background: white;").arg(line.colour));
    printer_status_->setVisible(true);
}

}  // namespace kestrova::cloud
