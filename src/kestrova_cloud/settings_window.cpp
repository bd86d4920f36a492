#include "settings_window.h"

#include <QDateTime>

#include "app/hotkey.h"
#include "app/label.h"

#include "hotkey_field.h"

#include "ui_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova::cloud {

QString port_list_text(const std::vector<app::PortInfo>& ports)
{
    QStringList lines;
    const auto ranked = app::rank_printer_ports(ports);
    if (!ranked.empty()) {
        for (std::size_t i = 0; i < ranked.size(); ++i)
            lines.append(QStringLiteral("  ") + ranked[i].device + QStringLiteral(": ") + ranked[i].description +
                         (i == 0 ? QStringLiteral("   <- likely NIIMBOT") : QString()));
    } else if (!ports.empty()) {
        for (const auto& [device, description] : app::list_com_ports(ports))
            lines.append(QStringLiteral("  ") + device + QStringLiteral(": ") + description);
    } else {
        lines.append(QStringLiteral("  (No serial ports detected)"));
    }
    return lines.join(u'\n');
}

QStringList port_choices(const std::vector<app::PortInfo>& ports)
{
    if (ports.empty()) return QStringList{QStringLiteral("Auto")} + app::offered_port_names();
    QStringList out{QStringLiteral("Auto")};
    for (const auto& [device, description] : app::list_com_ports(ports)) out.append(device);
    return out;
}

QString hotkey_refusal(const QString& hotkey)
{
    if (app::takes_over_typing(app::parse_hotkey(hotkey.toStdString())))
        return hotkey + QStringLiteral(" cannot be the hotkey: without Ctrl, Alt or Win it would take that key from "
                                       "typing in every program. Hold Ctrl, Alt or Win with it, or use F1-F12.");
    return hotkey + QStringLiteral(" cannot be the hotkey: it needs one of ") +
           QString::fromStdString(app::hotkey_key_list()) + QStringLiteral(", with Ctrl, Alt, Shift or Win as wanted.");
}

QString learned_system_text(const app::LearnedSummary& s)
{
    const QDateTime last = QDateTime::fromString(s.last_used, Qt::ISODate);
    QString text = QStringLiteral("%1: learned from %2 %3").arg(s.system).arg(s.labels).arg(s.labels == 1 ? QStringLiteral("label") : QStringLiteral("labels"));
    if (last.isValid()) text += QStringLiteral(", last used ") + last.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    if (s.clinic) text += QStringLiteral(" (set up by the clinic)");
    return text;
}

SettingsWindow::SettingsWindow(QWidget* parent, const app::Settings& settings, OnSave on_save, PortLister ports,
                               Notifier& notifier, LearnedSystemsView learned)
    : QDialog(parent), settings_(settings), on_save_(std::move(on_save)), ports_(std::move(ports)), notifier_(notifier)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Settings"));
    setWindowModality(Qt::ApplicationModal);
    resize(520, 520);
    setStyleSheet(QStringLiteral("QDialog { background: #f4f6f9; }"));

    const std::vector<app::PortInfo> found = ports_();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(0);
    const auto heading = [&](const char* text) { v->addWidget(make_label(QString::fromUtf8(text), ui_font(11, true), {}, {}, this)); };
    const auto secondary = [&](const QString& text, int points) {
        return make_label(text, ui_font(points), QStringLiteral("#666"), {}, this);
    };

    heading("Printer COM port");
    v->addSpacing(2);
    auto* port_row = new QHBoxLayout;
    port_ = new QComboBox(this);
    port_->setAccessibleName(QStringLiteral("Printer port"));
    port_->setEditable(true);
    port_->addItems(port_choices(found));
    port_->setCurrentText(app::setting_text(settings_, app::keys::COM_PORT, QString::fromLatin1(app::DEFAULT_COM_PORT)));
    port_->setFixedWidth(char_width(port_, 10) + 24);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setFont(ui_font(9));
    refresh->setAutoDefault(false);
    connect(refresh, &QPushButton::clicked, this, &SettingsWindow::refresh_ports);
    port_row->addWidget(port_);
    port_row->addSpacing(8);
    port_row->addWidget(refresh);
    port_row->addStretch(1);
    v->addLayout(port_row);
    v->addSpacing(4);
    port_list_ = secondary(port_list_text(found), 8);
    v->addWidget(secondary(QStringLiteral("'Auto' finds the NIIMBOT for you (recommended).\nAvailable ports:"), 8));
    v->addWidget(port_list_);
    v->addSpacing(14);

    heading("Tape size (mm)");
    v->addSpacing(2);
    auto* size_row = new QHBoxLayout;
    width_ = new QLineEdit(app::setting_text(settings_, app::keys::TAPE_WIDTH, QString::number(app::DEFAULT_TAPE_WIDTH_MM)), this);
    width_->setAccessibleName(QStringLiteral("Tape width in millimetres"));
    height_ = new QLineEdit(app::setting_text(settings_, app::keys::TAPE_HEIGHT, QString::number(app::DEFAULT_TAPE_HEIGHT_MM)), this);
    height_->setAccessibleName(QStringLiteral("Tape height in millimetres"));
    for (QLineEdit* f : {width_, height_}) {
        f->setFont(ui_font(11));
        f->setFixedWidth(char_width(f, 6));
    }
    size_row->addWidget(width_);
    size_row->addWidget(make_label(QStringLiteral(" x "), ui_font(11), {}, {}, this));
    size_row->addWidget(height_);
    size_row->addSpacing(8);
    size_row->addWidget(secondary(QStringLiteral(" mm  (standard NIIMBOT B1: 50 x 30)"), 9));
    size_row->addStretch(1);
    v->addLayout(size_row);
    v->addSpacing(14);

    heading("Clinic name (optional, prints on label)");
    v->addSpacing(2);
    clinic_ = new QLineEdit(app::setting_text(settings_, app::keys::CLINIC_NAME, QString()), this);
    clinic_->setAccessibleName(QStringLiteral("Clinic name"));
    clinic_->setFont(ui_font(11));
    clinic_->setFixedWidth(char_width(clinic_, 40));
    v->addWidget(clinic_, 0, Qt::AlignLeft);
    v->addSpacing(8);
    // Pathology labelling asks for a third identifier; off unless the clinic
    // asks, so that labels stay as they were.
    print_identifier_ = new QCheckBox(QStringLiteral("Print the identifier under the date of birth"), this);
    print_identifier_->setAccessibleName(QStringLiteral("Print the identifier under the date of birth"));
    print_identifier_->setFont(ui_font(10));
    print_identifier_->setChecked(app::prints_identifier(settings_));
    v->addWidget(print_identifier_, 0, Qt::AlignLeft);
    v->addSpacing(14);

    heading("Print hotkey (used in clinical software)");
    v->addSpacing(2);
    hotkey_ = new QComboBox(this);
    hotkey_->setAccessibleName(QStringLiteral("Hotkey"));
    hotkey_->setEditable(true);
    hotkey_->setFont(ui_font(11));
    hotkey_->addItems(HOTKEY_CHOICES);
    hotkey_->setCurrentText(app::setting_text(settings_, app::keys::HOTKEY, QString::fromLatin1(app::DEFAULT_HOTKEY)));
    hotkey_->setFixedWidth(char_width(hotkey_, 20) + 24);
    new HotkeyRecorder(hotkey_);
    hotkey_check_ = make_label(QString(), ui_font(9), QString::fromLatin1(BAD_COLOUR), {}, this);
    hotkey_check_->setAccessibleName(QStringLiteral("Hotkey check"));
    const auto check_hotkey = [this](const QString& text) {
        hotkey_check_->setText(hotkey_usable(text) ? QString() : hotkey_refusal(text.trimmed()));
        hotkey_check_->setVisible(!hotkey_check_->text().isEmpty());
    };
    connect(hotkey_, &QComboBox::editTextChanged, this, check_hotkey);
    check_hotkey(hotkey_->currentText());
    hotkey_check_->setWordWrap(true);
    v->addWidget(hotkey_, 0, Qt::AlignLeft);
    v->addWidget(hotkey_check_);
    v->addSpacing(4);
    v->addWidget(secondary(QStringLiteral("Tip: 'Ctrl+F12' avoids Best Practice's F12=MIMS conflict."), 8));
    QLabel* when = secondary(QStringLiteral("Press the new combination in the field. A new hotkey takes effect the "
                                            "next time Kestrova Cloud starts."),
                             8);
    when->setWordWrap(true);
    v->addWidget(when);
    v->addSpacing(14);

    if (learned.list) {
        v->addSpacing(14);
        heading("Practice systems learned from printed labels");
        v->addSpacing(2);
        const std::vector<app::LearnedSummary> systems = learned.list();
        if (systems.empty()) v->addWidget(secondary(QStringLiteral("None yet: Kestrova learns from every label printed."), 9));
        for (const app::LearnedSummary& s : systems) {
            auto* row = new QHBoxLayout;
            QLabel* text = secondary(learned_system_text(s), 9);
            row->addWidget(text);
            row->addStretch(1);
            auto* forget = new QPushButton(QStringLiteral("Forget"), this);
            forget->setAccessibleName(QStringLiteral("Forget ") + s.system);
            forget->setFont(ui_font(9));
            forget->setAutoDefault(false);
            forget->setEnabled(!s.clinic && static_cast<bool>(learned.forget));
            connect(forget, &QPushButton::clicked, this, [this, text, forget, system = s.system, f = learned.forget] {
                if (!notifier_.confirm(this, QStringLiteral("Settings"),
                                       QStringLiteral("Forget what Kestrova has learned of %1?").arg(system),
                                       QStringLiteral("Forget")))
                    return;
                if (!f(system)) {
                    notifier_.error(this, QStringLiteral("Settings"), QStringLiteral("Could not save what was learned."));
                    return;
                }
                text->setText(system + QStringLiteral(": forgotten"));
                forget->setEnabled(false);
            });
            row->addWidget(forget);
            v->addLayout(row);
        }
    }
    v->addStretch(1);
    v->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setFont(ui_font(10));
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: #e9ecef; border: none; padding: 6px 20px; }"));
    auto* save_button = new QPushButton(QStringLiteral("Save"), this);
    save_button->setFont(ui_font(10, true));
    save_button->setAutoDefault(false);
    save_button->setCursor(Qt::PointingHandCursor);
    save_button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: #0b5ed7; border: none; padding: 6px 20px; }"));
    buttons->addWidget(cancel);
    buttons->addSpacing(4);
    buttons->addWidget(save_button);
    v->addLayout(buttons);
    v->addSpacing(10);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, &SettingsWindow::save);
    show();
}

void SettingsWindow::refresh_ports()
{
    const QString current = port_->currentText();
    const std::vector<app::PortInfo> found = ports_();
    port_->clear();
    port_->addItems(port_choices(found));
    port_->setCurrentText(current);
    // The list below says what was found: after a refresh it must not go on
    // showing the ports of the moment the dialog opened.
    port_list_->setText(port_list_text(found));
}

void SettingsWindow::save()
{
    const auto w = app::whole_number(width_->text()), h = app::whole_number(height_->text());
    if (!w || !h) {
        notifier_.error(this, QStringLiteral("Invalid size"), QStringLiteral("Tape width and height must be numbers."));
        return;
    }
    if (const QString problem = app::tape_size_problem(*w, *h); !problem.isEmpty()) {
        notifier_.error(this, QStringLiteral("Invalid size"), problem);
        return;
    }
    const QString port = port_->currentText().trimmed(), hotkey = hotkey_->currentText().trimmed();
    // Saved, it would only fail at the next start, leaving the clinic without a hotkey.
    if (!hotkey_usable(hotkey)) {
        notifier_.error(this, QStringLiteral("Invalid hotkey"), hotkey_refusal(hotkey));
        return;
    }
    app::Settings out = app::Settings::object();
    out[app::keys::COM_PORT] = (port.isEmpty() ? app::empty_port_field_port() : port).toStdString();
    out[app::keys::TAPE_WIDTH] = *w;
    out[app::keys::TAPE_HEIGHT] = *h;
    out[app::keys::CLINIC_NAME] = clinic_->text().trimmed().toStdString();
    out[app::keys::HOTKEY] = (hotkey.isEmpty() ? QString::fromLatin1(app::DEFAULT_HOTKEY) : hotkey).toStdString();
    // Written only when on: with it off, the file is the one the other programs know.
    if (print_identifier_->isChecked()) out[app::keys::PRINT_IDENTIFIER] = true;
    if (on_save_) on_save_(out);
    close();
}

}  // namespace kestrova::cloud
