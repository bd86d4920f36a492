#pragma once

#include "capture_report.h"
#include "clock.h"
#include "notifier.h"
#include "printer_status.h"
#include "tray.h"

#include "app/capture.h"
#include "app/console.h"
#include "app/front_check.h"
#include "app/hotkey.h"
#include "app/learner.h"
#include "app/print_dispatch.h"
#include "app/print_job.h"
#include "app/print_service.h"
#include "app/settings.h"
#include "cloud_context/accessibility.h"
#include "cloud_context/patient_context.h"
#include "snapshot_server/snapshot_server.h"
#include "snapshot_server/snapshot_store.h"

#include <QImage>

#include <optional>
#include <tuple>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;
class QLineEdit;

namespace kestrova::cloud {

using app::OnScreen;

class CloudPopup;
class PressNote;
class CaptureReport;
class AuditWindow;
class LabelPreview;

// How long start-up waits to learn whether the hotkey could be registered.
inline constexpr std::chrono::milliseconds HOTKEY_REGISTRATION_WAIT{2000};
// How long after our windows lose the foreground the window in front is asked for.
inline constexpr std::chrono::milliseconds OUTSIDE_WINDOW_SETTLE{300};
// How often the printer status is asked for while no print runs.
inline constexpr std::chrono::milliseconds PRINTER_STATUS_EVERY{30000};

// Everything the main window reaches outside itself. main() wires the real
// things; tests pass their stand-ins.
struct CloudDeps {
    snapshot_server::SnapshotStore* store = nullptr;
    const ProgramClock* clock = nullptr;
    app::ProgramFiles files;
    unsigned short receiver_port = snapshot_server::PORT;
    app::PortPrinter print;  // one raster on one port; throws with the text for the user
    app::PortLister ports;
    app::F12Hotkey::BackendFactory hotkey_backend;
    const char* hotkey_unavailable = nullptr;  // why this system has no hotkey, or nullptr
    Notifier* notifier = nullptr;
    app::Console* console = nullptr;
    // The accessibility-tree reader, shared with capture workers that may
    // outlive their capture.
    std::shared_ptr<cloud_context::AccessibilityReader> screen;
    // The screen source's name on screen ("uia" on Windows, "screen reader"
    // where the screen is read otherwise).
    QString screen_name = QStringLiteral("uia");
    // The user's home folder: the report is saved to its Desktop folder.
    QString home_dir;
    // Gives the foreground back to the window the hotkey was pressed in.
    std::function<bool(std::uintptr_t handle)> activate_window;
    // A print's serial I/O, and the printer status query's, runs on a thread
    // of its own, so that the window answers meanwhile; tests may run it in place.
    bool print_off_thread = true;
    // The printer's state on one port, for the printer status; gives up when
    // asked to stop. Empty: no printer status is shown.
    app::StateReader printer_state;
    // The notification-area icon; empty, or a factory that makes none, and
    // closing the window ends the program.
    TrayFactory tray;
};

class CloudApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 660;
    static constexpr int MIN_HEIGHT = 500;

    explicit CloudApp(CloudDeps deps, QWidget* parent = nullptr);
    ~CloudApp() override;

    void set_status(const QString& text, bool ok = true);
    void show_help();
    void manual_print();
    void test_print();
    // Asks about a printer that said it cannot print, then hands the label to
    // the print service; what it reports is shown here. Each copy is a print
    // job and an audit row of its own.
    // `return_to`: the window the keyboard goes back to after the print's
    // boxes (the popup's browser); 0 for a print asked for in this window.
    void print_label(const QString& name, const QString& dob, const QString& notes = {}, int copies = 1,
                     const QString& identifier = {}, std::uintptr_t return_to = 0);
    bool printing() const { return prints_.printing(); }
    // The last label rendered in this run, again, after the user confirmed
    // its patient.
    void reprint_last();
    // Asks the printer for its state while the window is shown, unless a
    // print runs or a query is under way.
    void refresh_printer_status();
    bool querying_printer() const { return prints_.querying(); }
    void open_settings();
    // The audit log's window: one at a time, read again when opened again.
    void open_audit_log();
    void saved(const app::Settings& map);
    void on_hotkey(const std::string& title, std::uintptr_t handle);
    // Starts the capture of a key press; `return_to` is the window that had
    // the foreground at the key press, `title` its title then (empty when
    // unknown). The popup opens when the capture ends; a press during a
    // capture is taken when it ends.
    void do_capture(std::uintptr_t return_to = 0, const QString& title = {});
    // The capture test report: everything a capture can read now, without
    // printing. The report opens when its reads end.
    void test_capture();
    // A capture, or the capture test's reads, still running.
    bool capturing() const { return captures_.capturing() || report_captures_.capturing() || report_in_.has_value(); }
    CaptureReport* report() const;

    const app::Settings& settings() const { return settings_; }
    QLabel* status() const { return status_; }
    QLabel* instruction() const { return instruction_; }
    QLineEdit* m_name() const { return manual_name_; }
    QLineEdit* m_dob() const { return manual_dob_; }
    QLabel* m_dob_hint() const { return manual_dob_hint_; }
    QLineEdit* m_notes() const { return manual_notes_; }
    LabelPreview* m_preview() const { return manual_preview_; }
    QSpinBox* m_copies() const { return manual_copies_; }
    QLabel* printer_status() const { return printer_status_; }
    // Shown while the hotkey does not work: a state, not an event, so it is
    // not replaced by the next status line.
    QLabel* hotkey_state() const { return hotkey_state_; }
    // "Extension: connected" while the extension's channel is open; hidden otherwise.
    QLabel* extension_state() const { return extension_state_; }
    QPushButton* reprint_button() const { return reprint_button_; }
    // The notification area's menu; nullptr without one.
    QMenu* tray_menu() const { return tray_ ? tray_menu_ : nullptr; }
    const snapshot_server::SnapshotServer* snap_server() const { return snap_server_.get(); }
    CloudPopup* popup() const;
    // The note beside the pointer that answers a press opening no popup.
    PressNote* press_note() const { return press_note_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void build_tray();
    void open_window();
    void quit();
    void connect_prints();
    void connect_captures();
    // The capture of a press has ended: its popup opens.
    void captured(const cloud_context::PatientContext& rec);
    // The capture test's reads, one by one.
    void report_captured(const cloud_context::PatientContext& rec);
    void report_harvested(const std::optional<cloud_context::PageHarvest>& harvest);
    // A label that could not be built: said on the status line and in a box.
    void label_error(const std::optional<QString>& error);
    // A print run that failed: the box offers to retry the copies left.
    void print_failed(const QString& name, const QString& dob, int copies, int printed, const QString& error,
                      const app::Retry& retry);
    // Whether to print, when the printer last said it has no paper or its lid
    // open: the user is asked.
    bool printer_can_print_or_user_says_so();
    // Starts a print once the printer's state is fresh and the user has said
    // yes to printing on a printer that says it cannot print.
    void print_when_ready(std::function<std::optional<QString>()> start);
    // Said beside the pointer, where the user looks: "Printed: JANE CITIZEN".
    void note_at_pointer(const QString& text, bool good = false);
    // No label: said on the status line and beside the pointer.
    void not_printed(const QString& why);
    void give_focus_back();
    void show_printer_status(const StatusLine& line);
    void update_print_actions();
    void start_hotkey();
    // The hotkey does not work: said in the status, on a line of its own
    // that stays, and in the instruction line.
    void hotkey_dead(const QString& why, const QString& hotkey);
    void start_snapshot_server();
    void show_extension_state();
    void console(const QString& line) const;
    void popup_closed(std::uintptr_t return_to);
    static bool is_own_window(std::uintptr_t handle);
    // The last window in front that was not ours, with its title now.
    OnScreen outside_on_screen();
    // Our windows have lost the foreground: remembers the window that has it.
    void note_window_in_front();
    bool refuse_while_printing();
    // A popup's label has printed: what it teaches is learned.
    void learn_from_print(const QString& name, const QString& dob);
    // `at_press`: the armed hotkey pressed in the settings' hotkey field is
    // typed there.
    bool press_refused(bool at_press);

    CloudDeps deps_;
    app::Settings settings_;
    app::PrintService prints_{settings_, deps_.files, *deps_.clock, deps_.ports, *deps_.console,
                              deps_.print, deps_.printer_state, deps_.print_off_thread};
    // The extension's channel, served by the receiver: a fresh read at each press.
    snapshot_server::ExtensionChannel link_{*deps_.store};
    // What the labels printed have taught of the clinic's practice systems.
    cloud_context::PageReader learn_reader_{*deps_.clock};
    app::Learner learner_{app::learned_file_beside(deps_.files.settings),
                          deps_.files.clinic_defaults.isEmpty() ? QString() : app::learned_file_beside(deps_.files.clinic_defaults),
                          learn_reader_};
    // The capture a popup's print learns from, with the patient printed.
    std::optional<std::tuple<cloud_context::PatientContext, QString, QString>> to_learn_;
    app::CaptureService captures_{*deps_.store, cloud_context::PageReader(*deps_.clock), *deps_.console, deps_.screen};
    // The capture test's own, so that a press meanwhile is not held up by it.
    app::CaptureService report_captures_{*deps_.store, cloud_context::PageReader(*deps_.clock), *deps_.console, deps_.screen};
    // The press whose capture runs: where the keyboard goes back to, and the
    // window read. A later press waits for it.
    std::uintptr_t capture_return_to_ = 0;
    OnScreen capture_on_screen_;
    std::optional<std::pair<std::uintptr_t, QString>> next_press_;
    // The capture test's report, filled in as its reads end.
    std::optional<ReportInputs> report_in_;
    OnScreen report_on_screen_;
    QLabel* status_ = nullptr;
    QLabel* instruction_ = nullptr;
    QLabel* hotkey_state_ = nullptr;
    QLabel* extension_state_ = nullptr;
    QLineEdit* manual_name_ = nullptr;
    QLineEdit* manual_dob_ = nullptr;
    QLineEdit* manual_notes_ = nullptr;
    QLabel* manual_dob_hint_ = nullptr;
    LabelPreview* manual_preview_ = nullptr;
    QSpinBox* manual_copies_ = nullptr;
    QLabel* printer_status_ = nullptr;
    QPushButton* reprint_button_ = nullptr;
    QTimer* status_timer_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    QAction* tray_reprint_ = nullptr;
    std::unique_ptr<Tray> tray_;
    bool told_about_tray_ = false;  // the balloon is shown once a run
    bool quitting_ = false;
    PressNote* press_note_ = nullptr;
    // A hotkey press that opens no popup: said on the status line and beside
    // the pointer, where the user is looking.
    void answer_press(const QString& text);
    QPointer<CloudPopup> popup_;  // at most one check-and-print popup is open
    QPointer<CaptureReport> report_;  // the last report window opened
    QPointer<AuditWindow> audit_window_;
    std::uintptr_t popup_return_to_ = 0;  // where the keyboard goes when it closes
    std::uintptr_t print_return_to_ = 0;  // where it goes after a print's boxes
    QString popup_patient_;               // the patient its capture gave
    QString popup_title_;                 // the title of the window it was read from
    double popup_opened_at_ = 0;          // when it opened, or was last named again
    cloud_context::PageReader front_reader_{*deps_.clock};
    // What is in front now, for the popup's check at Print: the browser
    // window's live title and the freshest snapshot that stands for it.
    app::FrontNow read_front();
    // The popup's page read again: the popup stays when it names the same patient.
    void read_again();
    // The last window in front that was not ours, as a hotkey press or our
    // window losing the foreground found it: what a press over one of our
    // windows, and the capture test, read in its place.
    std::uintptr_t outside_window_ = 0;
    QString outside_title_;
    std::unique_ptr<app::F12Hotkey> f12_;
    QString armed_hotkey_;
    QString hotkey_file_;   // the file the hotkey setting was read from, as the user finds it  // the combination the listener registered, as the setting spells it
    // The window starts the receiver itself, after the hotkey: its start-up
    // failure must replace the hotkey's status line, and the capture report
    // shows its error.
    std::unique_ptr<snapshot_server::SnapshotServer> snap_server_;
};

}  // namespace kestrova::cloud
