#pragma once

#include "cloud_app.h"
#include "clock.h"
#include "notifier.h"

#include "fake_clock.h"
#include "cloud_context/platform/playback/playback_screen.h"
#include "recording_console.h"
#include "tavrix/printer_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrova::test {

// Keeps the message boxes instead of showing them.
struct RecordingNotifier : cloud::Notifier {
    struct Box {
        QString kind, title, text;
        bool operator==(const Box&) const = default;
    };
    std::vector<Box> boxes;
    // The answers the user gives, in order: Retry on an error box that offers
    // it, the first button of a question. None left: OK, and Cancel.
    std::deque<bool> retry_answers, confirm_answers;
    int retry_offered = 0;
    std::function<void()> before_retry_answer;  // e.g. the printer is fixed while the box is open
    void warning(QWidget*, const QString& t, const QString& x) override { boxes.push_back({"warning", t, x}); }
    void error(QWidget*, const QString& t, const QString& x) override { boxes.push_back({"error", t, x}); }
    void info(QWidget*, const QString& t, const QString& x) override { boxes.push_back({"info", t, x}); }
    bool error_with_retry(QWidget*, const QString& t, const QString& x) override
    {
        boxes.push_back({"error", t, x});
        ++retry_offered;
        if (before_retry_answer) before_retry_answer();
        return next(retry_answers);
    }
    bool confirm(QWidget*, const QString& t, const QString& x, const QString& yes) override
    {
        boxes.push_back({"question " + yes, t, x});
        return next(confirm_answers);
    }
    // Where a save goes; empty: the user cancels.
    QString save_answer;
    QString save_path(QWidget*, const QString& t, const QString& suggested, const QString&) override
    {
        boxes.push_back({"save", t, suggested});
        return save_answer;
    }
    static bool next(std::deque<bool>& answers)
    {
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The notification area, recording its balloons.
struct RecordingTray : cloud::Tray {
    std::vector<std::pair<QString, QString>>* messages;
    explicit RecordingTray(std::vector<std::pair<QString, QString>>* m) : messages(m) {}
    void show_message(const QString& title, const QString& text) override { messages->emplace_back(title, text); }
};

// A hotkey that registers (or refuses) and then waits for presses that never come.
struct PlaybackHotkey : app::platform::HotkeyBackend {
    explicit PlaybackHotkey(bool accept) : accept(accept) {}
    bool accept;
    bool register_hotkey(Qt::Key, Qt::KeyboardModifiers) override { return accept; }
    Event wait() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Event::Other;
    }
    std::string foreground_title() override { return {}; }
    std::uintptr_t foreground_handle() override { return 0; }
    void unregister_hotkey() override {}
    void wake() override {}
};

// The program's clock, pinned: local time starts at 15/12/2026 09:00 and
// moves only when the test says so; the monotonic reading moves with it.
class PinnedClock final : public cloud::ProgramClock {
public:
    QDateTime local_now() const override { return start_.addMSecs(static_cast<qint64>(elapsed_ * 1000)); }
    double now() const override { return 1000.0 + elapsed_; }
    std::int64_t unix_seconds() const override { return local_now().toSecsSinceEpoch(); }
    void advance(double seconds) { elapsed_ += seconds; }

private:
    QDateTime start_{QDate(2026, 12, 15), QTime(9, 0)};
    double elapsed_ = 0.0;
};

// Runs the window's events until its capture has ended: the screen is read
// on a worker, and the popup or report opens after it.
inline void settle(cloud::CloudApp& app, int limit_ms = 30000)
{
    QElapsedTimer waited;
    waited.start();
    while (app.capturing() && waited.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A main window on a temporary program directory, with a scripted printer:
// `failing` ports throw their message, the others print.
struct Shell {
    QTemporaryDir dir;
    PinnedClock clock;
    snapshot_server::SnapshotStore store{clock};
    RecordingNotifier notifier;
    // The screen reader sees this window; by default a system without one.
    cloud_context::platform::PlaybackScreen screen{[] {
        cloud_context::platform::PlaybackWindow w;
        w.unavailable = "not running on Windows";
        return w;
    }()};
    std::vector<app::PortInfo> ports;
    std::map<QString, std::string> failing;
    std::vector<std::tuple<QString, bool>> printed;  // (port, wake_first) per attempt
    std::vector<QImage> rasters;                     // the raster of each attempt
    // Ports that print only this many more times, then fail with `failing`'s text.
    std::map<QString, int> prints_left;
    // Printers that answer the status query, by port; other ports fail with
    // "The printer did not answer.". Without any, no status is asked for.
    std::map<QString, tavrix::Heartbeat> answering;
    std::vector<QString> asked;  // ports asked for their status, in order
    bool with_tray = false;      // a desktop with a notification area
    std::vector<std::pair<QString, QString>> balloons;
    std::vector<std::uintptr_t> activated;          // windows given the foreground back
    RecordingConsole console;
    app::ProgramFiles files = app::ProgramFiles::in_directory(dir.path());
    std::unique_ptr<cloud::CloudApp> app;

    cloud::CloudDeps deps()
    {
        cloud::CloudDeps d;
        d.store = &store;
        d.clock = &clock;
        d.files = files;
        d.receiver_port = 0;
        d.print_off_thread = false;
        d.print = [this](const QImage& image, const QString& port, bool wake) {
            printed.emplace_back(port, wake);
            rasters.push_back(image);
            if (auto left = prints_left.find(port); left != prints_left.end() && left->second-- > 0) return;
            if (auto it = failing.find(port); it != failing.end()) throw std::runtime_error(it->second);
        };
        if (!answering.empty()) {
            d.printer_state = [this](const QString& port, const app::StopAsked&) {
                asked.push_back(port);
                if (auto it = answering.find(port); it != answering.end()) return tavrix::state_of(it->second);
                throw std::runtime_error("The printer did not answer.");
            };
        }
        if (with_tray)
            d.tray = [this](QMenu*, std::function<void()>) { return std::make_unique<RecordingTray>(&balloons); };
        d.ports = [this] { return ports; };
        d.hotkey_backend = [] { return nullptr; };
        d.hotkey_unavailable = "Hotkeys only work on Windows";
        d.notifier = &notifier;
        d.console = &console;
        d.home_dir = dir.filePath("home");
        d.screen = std::make_shared<cloud_context::AccessibilityReader>(screen.factory());
        d.activate_window = [this](std::uintptr_t h) {
            activated.push_back(h);
            return true;
        };
        return d;
    }
    void settle()
    {
        if (app) test::settle(*app);
    }
    cloud::CloudApp& open()
    {
        app = std::make_unique<cloud::CloudApp>(deps());
        return *app;
    }
    void write_settings(const char* json)
    {
        QFile f(files.settings);
        f.open(QIODevice::WriteOnly);
        f.write(json);
    }
    QString read(const QString& path) const
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

}  // namespace kestrova::test
