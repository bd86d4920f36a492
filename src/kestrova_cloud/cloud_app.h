#pragma once

#include "notifier.h"

#include "app/console.h"
#include "app/hotkey.h"
#include "app/platform/foreground.h"
#include "app/ports.h"
#include "app/settings.h"
#include "cloud_context/patient_context.h"
#include "cloud_context/today.h"
#include "snapshot_server/snapshot_server.h"
#include "snapshot_server/snapshot_store.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace kestrova::cloud {

class CloudPopup;

inline constexpr double WAKE_AFTER_IDLE_S = 1800;
// How long start-up waits to learn whether the hotkey could be registered.
inline constexpr std::chrono::milliseconds HOTKEY_REGISTRATION_WAIT{2000};

// Everything the main window reaches outside itself; main() passes the real
// things, tests their stand-ins.
struct CloudDeps {
    snapshot::SnapshotStore* store = nullptr;
    app::ProgramFiles files;
    unsigned short receiver_port = snapshot::PORT;
    // Wall-clock seconds, for the wake-up decision.
    std::function<double()> now_s;
    // Prints one raster on one port (throws on failure).
    std::function<void(const QImage&, const QString& port, bool wake_first)> print;
    std::function<std::vector<PortInfo>()> ports = system_ports;
    F12Hotkey::BackendFactory hotkey_backend = make_hotkey_backend;
    const char* hotkey_unavailable = hotkey_unavailable_reason();
    const context::Today* today = &context::system_today();
    Notifier* notifier = &message_boxes();
    app::Console* console = &app::standard_output();
    // Gives the foreground back to the window the hotkey was pressed in.
    std::function<bool(std::uintptr_t handle)> activate_window = kestrova::activate_window;

    static CloudDeps real(snapshot::SnapshotStore& store, const app::ProgramFiles& files);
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
    void print_label(const QString& name, const QString& dob, const QString& notes = {});  // `_print`
    void open_settings();
    void saved(const app::Settings& map);                                                  // `_saved`
    void on_hotkey(const std::string& title, std::uintptr_t handle);
    // `_do_capture`; `return_to` is the window that had the foreground at the key press.
    void do_capture(std::uintptr_t return_to = 0);
    // What a capture would read, shown without printing (the full report comes later).
    void test_capture();

    const app::Settings& settings() const { return settings_; }
    QLabel* status() const { return status_; }
    QLabel* instruction() const { return instruction_; }
    QLineEdit* m_name() const { return m_name_; }
    QLineEdit* m_dob() const { return m_dob_; }
    QLabel* m_dob_hint() const { return m_dob_hint_; }
    const snapshot::SnapshotServer* snap_server() const { return snap_server_.get(); }
    CloudPopup* popup() const;

private:
    void build();
    void start_hotkey();
    void start_snapshot_server();
    void console(const QString& line) const;
    void popup_closed(std::uintptr_t return_to);

    CloudDeps deps_;
    app::Settings settings_;
    double last_print_ts_ = 0.0;
    QLabel* status_ = nullptr;
    QLabel* instruction_ = nullptr;
    QLineEdit* m_name_ = nullptr;
    QLineEdit* m_dob_ = nullptr;
    QLineEdit* m_notes_ = nullptr;
    QLabel* m_dob_hint_ = nullptr;
    QPointer<CloudPopup> popup_;  // at most one check-and-print popup is open
    std::unique_ptr<F12Hotkey> f12_;
    std::unique_ptr<snapshot::SnapshotServer> snap_server_;
};

// A tape size setting as whole millimetres: JSON numbers are cut to their
// whole part, texts must hold a whole number. Throws std::invalid_argument.
int tape_size(const app::Settings& settings, const char* key, int fallback);

}  // namespace kestrova::cloud
