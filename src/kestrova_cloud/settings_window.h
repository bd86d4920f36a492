#pragma once

#include "notifier.h"

#include "app/learner.h"
#include "app/ports.h"
#include "app/settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrova::cloud {

inline const QStringList HOTKEY_CHOICES = {app::DEFAULT_HOTKEY, "Ctrl+Shift+L", "Ctrl+Shift+P", "F9", "F11",
                                           "Pause", "ScrollLock", "Ctrl+Alt+L", "F12"};

// The port list text: ranked ports with the best marked, else the listed
// ports, else "  (No serial ports detected)".
QString port_list_text(const std::vector<app::PortInfo>& ports);
// The port choices: "Auto" and the listed devices, or Auto and the names
// this system's ports go by (COM1..COM5 on Windows).
QStringList port_choices(const std::vector<app::PortInfo>& ports);
// Why the hotkey listener would refuse a hotkey text.
QString hotkey_refusal(const QString& hotkey);

// What the program has learned of the practice systems, as the Settings
// window shows it: each system with "Forget". Empty functions: not shown.
struct LearnedSystemsView {
    std::function<std::vector<app::LearnedSummary>()> list;
    std::function<bool(const QString& system)> forget;
};

// "kererurd.harakeke.co.nz: learned from 12 labels, last used 15/06/2026 09:12".
QString learned_system_text(const app::LearnedSummary& s);

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    using OnSave = std::function<void(const app::Settings&)>;
    using PortLister = std::function<std::vector<app::PortInfo>()>;

    SettingsWindow(QWidget* parent, const app::Settings& settings, OnSave on_save, PortLister ports = app::system_ports,
                   Notifier& notifier = message_boxes(), LearnedSystemsView learned = {});

    void refresh_ports();
    void save();

    QComboBox* port_field() const { return port_; }
    QLineEdit* width_field() const { return width_; }
    QLineEdit* height_field() const { return height_; }
    QLineEdit* clinic_field() const { return clinic_; }
    QCheckBox* print_identifier_box() const { return print_identifier_; }
    QComboBox* hotkey_field() const { return hotkey_; }
    QLabel* port_list() const { return port_list_; }
    QLabel* hotkey_check() const { return hotkey_check_; }

private:
    app::Settings settings_;
    OnSave on_save_;
    PortLister ports_;
    Notifier& notifier_;
    QComboBox* port_ = nullptr;
    QComboBox* hotkey_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QLineEdit* clinic_ = nullptr;
    QCheckBox* print_identifier_ = nullptr;
    QLabel* port_list_ = nullptr;
    QLabel* hotkey_check_ = nullptr;
};

}  // namespace kestrova::cloud
