// The print flow of the main window: every label goes through print_label.
#include "cloud_app.h"

#include "dob_entry.h"
#include "settings_window.h"
#include "ui_style.h"

#include "app/audit_log.h"
#include "app/label.h"

#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace kestrova::cloud {

int tape_size(const app::Settings& settings, const char* key, int fallback)
{
    const auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    const auto bad = [&] {
        return std::invalid_argument(std::string(key) + " is not a whole number: " + it->dump());
    };
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v < INT32_MIN || v > INT32_MAX) throw bad();
        return static_cast<int>(v);
    }
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) throw bad();
        return static_cast<int>(v);
    }
    if (it->is_string()) {
        const auto v = whole_number(QString::fromStdString(it->get<std::string>()));
        if (!v || *v < INT32_MIN || *v > INT32_MAX) throw bad();
        return static_cast<int>(*v);
    }
    throw bad();
}

void CloudApp::manual_print()
{
    const QString name = m_name_->text().trimmed();
    if (name.isEmpty()) {
        deps_.notifier->warning(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Please enter the patient name."));
        return;
    }
    const TypedDob typed = check_typed_dob(m_dob_->text(), *deps_.today);
    if (typed.step == TypedDob::Step::Refuse) {
        deps_.notifier->warning(this, QString::fromLatin1(BOX_TITLE), typed.message);
        return;
    }
    if (typed.step == TypedDob::Step::ShowFirst) {
        m_dob_->setText(typed.dob);
        m_dob_hint_->setText(typed.message);
        return;
    }
    print_label(name, typed.dob, m_notes_->text().trimmed());
}

void CloudApp::test_print() { print_label(QStringLiteral("Test Patient"), QStringLiteral("01/01/1980"), QStringLiteral("TEST LABEL")); }

void CloudApp::print_label(const QString& name, const QString& dob, const QString& notes)
{
    // 1. Render.
    QImage image;
    try {
        const LabelInput input{name,
                               dob,
                               tape_size(settings_, "tape_width", 50),
                               tape_size(settings_, "tape_height", 30),
                               setting_text(settings_, "clinic_name", QString()),
                               notes};
        image = generate_label_image(input, {QDateTime(), deps_.files.last_label});
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        set_status(QStringLiteral("Could not build the label: ") + error, false);
        deps_.notifier->error(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Label error:\n") + error);
        return;
    }
    // 2. The 1-bit copy replaces the renderer's grey one; failures ignored.
    image.save(deps_.files.last_label, "PNG");

    // 3. Wake after a long idle time (and on the first print of a run).
    const bool wake_first = deps_.now_s() - last_print_ts_ > WAKE_AFTER_IDLE_S;

    // 4, 5. Ports in order until one prints.
    const QString last_good = setting_text(settings_, "last_good_port", QString());
    const QStringList ports = resolve_printer_ports(setting_text(settings_, "com_port", QStringLiteral("Auto")),
                                                    last_good, deps_.ports());
    QString last_error;
    for (const QString& port : ports) {
        try {
            deps_.print(image, port, wake_first);
        } catch (const std::exception& e) {
            last_error = QString::fromUtf8(e.what());
            // A protocol failure carries no text; the user still needs one.
            if (last_error.isEmpty()) last_error = QStringLiteral("the printer's reply could not be understood");
            console(QStringLiteral("[Cloud] print failed on ") + port + QStringLiteral(": ") + last_error);
            continue;
        }
        last_print_ts_ = deps_.now_s();
        settings_["last_good_port"] = port.toStdString();
        app::save_settings(settings_, deps_.files.settings);
        set_status(QStringLiteral("Printed: ") + name + (dob.isEmpty() ? QString() : QStringLiteral("  DOB ") + dob) +
                   QStringLiteral("  [") + port + u']');
        app::audit_log(deps_.files.audit, QDateTime::currentDateTime(), name.toStdString(), dob.toStdString(), "cloud",
                       true);
        return;
    }

    // 6. Every port failed.
    app::audit_log(deps_.files.audit, QDateTime::currentDateTime(), name.toStdString(), dob.toStdString(), "cloud", false,
                   last_error.toStdString());
    set_status(QStringLiteral("Print failed: ") + last_error, false);
    deps_.notifier->error(this, QString::fromLatin1(BOX_TITLE),
                          QStringLiteral("Could not print.\n\n") + last_error +
                              QStringLiteral("\n\nCheck the printer is on, has label roll, and is paired."));
}

}  // namespace kestrova::cloud
