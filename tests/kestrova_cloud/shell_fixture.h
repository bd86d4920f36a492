#pragma once

#include "cloud_app.h"
#include "notifier.h"

#include "fake_clock.h"

#include <QTemporaryDir>

#include <memory>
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
    void warning(QWidget*, const QString& t, const QString& x) override { boxes.push_back({"warning", t, x}); }
    void error(QWidget*, const QString& t, const QString& x) override { boxes.push_back({"error", t, x}); }
    void info(QWidget*, const QString& t, const QString& x) override { boxes.push_back({"info", t, x}); }
};

// A main window on a temporary program directory, with a scripted printer:
// `failing` ports throw their message, the others print.
struct Shell {
    QTemporaryDir dir;
    snapshot::SnapshotStore store;
    RecordingNotifier notifier;
    double now = 1'000'000.0;
    std::vector<PortInfo> ports;
    std::map<QString, std::string> failing;
    std::vector<std::tuple<QString, bool>> printed;  // (port, wake_first) per attempt
    app::ProgramFiles files = app::ProgramFiles::in_directory(dir.path());
    std::unique_ptr<cloud::CloudApp> app;

    cloud::CloudDeps deps()
    {
        cloud::CloudDeps d;
        d.store = &store;
        d.files = files;
        d.receiver_port = 0;
        d.now_s = [this] { return now; };
        d.print = [this](const QImage&, const QString& port, bool wake) {
            printed.emplace_back(port, wake);
            if (auto it = failing.find(port); it != failing.end()) throw std::runtime_error(it->second);
        };
        d.ports = [this] { return ports; };
        d.hotkey_backend = [] { return nullptr; };
        d.hotkey_unavailable = "Hotkeys only work on Windows";
        d.notifier = &notifier;
        return d;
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
