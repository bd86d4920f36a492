// The only place that wires the program's concrete parts together.
#include "cloud_app.h"
#include "clock.h"
#include "platform/display.h"
#include "tray.h"

#include "app/console.h"
#include "app/platform/foreground.h"
#include "app/print_dispatch.h"
#include "app/settings.h"
#include "cloud_context/platform/screen_backend.h"
#include "snapshot_server/snapshot_store.h"

#include <QApplication>
#include <QDir>
#include <QImageWriter>

using namespace kestrova;
using namespace kestrova::app;

// Order of declaration is order of lifetime here: the console, clock and store are made before the
// window that holds pointers to them, so they are still there while it is being destroyed. A start
// that is refused returns 1; otherwise the event loop's code is returned.
int main(int argc, char* argv[])
{
    app::Console& console = app::standard_output();
    const cloud::SystemClock clock;
    // The one process-wide store exists before anything else.
    snapshot_server::SnapshotStore store(clock);

    // Asked before QApplication is built: with no display to open, its constructor would abort the
    // process and this message would never be written.
    if (!cloud::platform::display_available()) {
        console.line("FATAL: no display to show the window on (DISPLAY is not set). Start Kestrova Cloud from a "
                     "desktop session.");
        return 1;
    }
    QApplication qapp(argc, argv);
    if (!QImageWriter::supportedImageFormats().contains("png")) {
        console.line("FATAL: the image library cannot write PNG images; reinstall Kestrova Cloud with its Qt image "
                     "plugins (Debian: apt-get install qt6-base-dev).");
        return 1;
    }

    cloud::CloudDeps deps;
    deps.store = &store;
    deps.clock = &clock;
    // applicationDirPath() needs the QApplication built above.
    deps.files = app::ProgramFiles::in_directory(QCoreApplication::applicationDirPath());
    deps.files.clinic_defaults = app::clinic_defaults_file();
    // The references captured here and in printer_state stay valid because both objects live in
    // main() until the event loop has ended.
    deps.print = [&console, &clock](const QImage& image, const QString& port, bool wake) {
        app::print_to_printer(image, port, wake, serial_transports(), tavrix::real_pause(), console,
                         [&clock] { return clock.now(); });
    };
    deps.printer_state = [&clock](const QString& port, const app::StopAsked& stop) {
        return tavrix::state_of(app::read_heartbeat(port, stop, serial_transports(), tavrix::real_pause(), [&clock] { return clock.now(); }));
    };
    deps.tray = cloud::system_tray();
    deps.ports = system_ports;
    deps.hotkey_backend = app::platform::make_hotkey_backend;
    deps.hotkey_unavailable = app::platform::hotkey_unavailable_reason();
    deps.notifier = &cloud::message_boxes();
    deps.console = &console;
    deps.home_dir = QDir::homePath();
    deps.screen = std::make_shared<cloud_context::AccessibilityReader>(cloud_context::platform::system_screen());
    deps.screen_name = cloud_context::platform::system_screen_name();
    deps.activate_window = app::platform::activate_window;
    // Whole-program tests run beside a copy that may hold the real port; 0 takes
    // any free one and the console names it.
    if (const QByteArray port = qgetenv("KESTROVA_RECEIVER_PORT"); !port.isEmpty()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        // The range is checked before the cast, which would wrap: 80000 would become port 14464.
        // Text that is not a number, or is too large, leaves receiver_port as it was.
        if (ok && number <= 65535) deps.receiver_port = static_cast<unsigned short>(number);
    }

    // Takes deps over by move, so each part must be set before this line. Declared after qapp, the
    // window is destroyed before it, as Qt requires of widgets.
    cloud::CloudApp window(std::move(deps));
    window.show();
    return qapp.exec();
}
