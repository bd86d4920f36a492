#pragma once

#include "clock.h"
#include "notifier.h"

#include "app/console.h"
#include "app/hotkey.h"
#include "app/print_job.h"
#include "app/settings.h"
#include "cloud_context/accessibility.h"
#include "cloud_context/patient_context.h"
#include "snapshot_server/snapshot_server.h"
#include "snapshot_server/snapshot_store.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QThread;
class QLineEdit;

namespace kestrova::cloud {

class CloudPopup;
class CaptureReport;

// How long start-up waits to learn whether the hotkey could be registered.
inline constexpr std::chrono::milliseconds HOTKEY_REGISTRATION_WAIT{2000};

// Everything the main window reaches outside itself. main() wires the real
// things; tests pass their stand-ins.
struct CloudDeps {
    snapshot::SnapshotStore* store = nullptr;
    const ProgramClock* clock = nullptr;
    app::ProgramFiles files;
    unsigned short receiver_port = snapshot::PORT;
    app::PortPrinter print;  // one raster on one port; throws with the text for the user
    app::PortLister ports;
    app::F12Hotkey::BackendFactory hotkey_backend;
    const char* hotkey_unavailable = nullptr;  // why this system has no hotkey, or nullptr
    Notifier* notifier = nullptr;
    app::Console* console = nullptr;
    // The accessibility-tree reader, shared with capture workers that may
    // outlive their capture.
    std::shared_ptr<context::AccessibilityReader> screen;
    // The user's home folder: the report is saved to its Desktop folder.
    QString home_dir;
    // Gives the foreground back to the window the hotkey was pressed in.
    std::function<bool(std::uintptr_t handle)> activate_window;
    // A print's serial I/O runs on a thread of its own, so that the window
    // answers meanwhile; tests may run it in place.
    bool print_off_thread = true;
};

class CloudApp : public QWidget {
    Q_OBJECT
public:
    explicit CloudApp(CloudDeps deps, QWidget* parent = nullptr);
    ~CloudApp() override;

    void set_status(const QString& text, bool ok = true);
    void show_help();
    void manual_print();
    void test_print();
    // `_print`: renders here, prints on a worker (see CloudDeps::print_off_thread),
    // reports here.
    void print_label(const QString& name, const QString& dob, const QString& notes = {});
    bool printing() const { return printing_; }
    void open_settings();
    void saved(const app::Settings& map);                                                  // `_saved`
    void on_hotkey(const std::string& title, std::uintptr_t handle);
    // `_do_capture`; `return_to` is the window that had the foreground at the key press.
    void do_capture(std::uintptr_t return_to = 0);
    // The capture test report: everything a capture can read now, without printing.
    void test_capture();
    CaptureReport* report() const;

    const app::Settings& settings() const { return settings_; }
    QLabel* status() const { return status_; }
    QLabel* instruction() const { return instruction_; }
    QLineEdit* m_name() const { return manual_name_; }
    QLineEdit* m_dob() const { return manual_dob_; }
    QLabel* m_dob_hint() const { return manual_dob_hint_; }
    const snapshot::SnapshotServer* snap_server() const { return snap_server_.get(); }
    CloudPopup* popup() const;

private:
    void build();
    void start_hotkey();
    void start_snapshot_server();
    void console(const QString& line) const;
    void popup_closed(std::uintptr_t return_to);
    static bool is_own_window(std::uintptr_t handle);
    bool refuse_while_printing();
    void print_finished(const QString& name, const QString& dob, const app::PrintOutcome& outcome);

    CloudDeps deps_;
    app::Settings settings_;
    app::LabelPrinter printer_{settings_, deps_.files, *deps_.clock, deps_.ports, *deps_.console};
    bool printing_ = false;
    // The running print's serial I/O: a QThread, because the serial port
    // needs Qt's event dispatcher in the thread that uses it. Joined when it
    // reports, and at the latest by the destructor.
    std::unique_ptr<QThread> print_thread_;
    QLabel* status_ = nullptr;
    QLabel* instruction_ = nullptr;
    QLineEdit* manual_name_ = nullptr;
    QLineEdit* manual_dob_ = nullptr;
    QLineEdit* manual_notes_ = nullptr;
    QLabel* manual_dob_hint_ = nullptr;
    QPointer<CloudPopup> popup_;  // at most one check-and-print popup is open
    QPointer<CaptureReport> report_;  // the last report window opened
    std::uintptr_t popup_return_to_ = 0;  // where the keyboard goes when it closes
    std::unique_ptr<app::F12Hotkey> f12_;
    // The window starts the receiver itself, after the hotkey: its start-up
    // failure must replace the hotkey's status line, and the capture report
    // shows its error.
    std::unique_ptr<snapshot::SnapshotServer> snap_server_;
};

}  // namespace kestrova::cloud
