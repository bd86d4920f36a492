// The whole program as a user runs it: a real window on a private X server,
// a real key press, the printer simulator on a pseudo-terminal.
#include "simulator_process.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

// Waits until the process's output holds `text`, collecting it into `seen`.
bool wait_for(QProcess& p, QString& seen, const QString& text, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!seen.contains(text)) {
        if (std::chrono::steady_clock::now() > until) return false;
        p.waitForReadyRead(100);
        seen += QString::fromUtf8(p.readAllStandardOutput());
    }
    return true;
}

// Waits until the file holds `text` (the program writes it a moment after its console line).
bool file_holds(const QString& path, const QString& text, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text)) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Ends the program however the test ends.
struct Killed {
    QProcess& p;
    ~Killed()
    {
        p.kill();
        p.waitForFinished(5000);
    }
};

int xdotool(const std::string& display, const std::string& args)
{
    return std::system(("DISPLAY=" + display + " timeout 20 xdotool " + args + " >/dev/null 2>&1").c_str());
}

TEST(Program, HotkeyPopupAndPrintOnTheSimulatedPrinter)
{
    kestrova::test::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    QTemporaryDir dir;
    // The program keeps its files beside itself: run a copy in the temporary folder.
    const QString program = dir.filePath("kestrova-cloud");
    ASSERT_TRUE(QFile::copy(KESTROVA_CLOUD_BIN, program));

    const kestrova::test::SimulatorProcess printer(INSPECT_BIN, dir.filePath("jobs"));
    const QString device = printer.device();
    ASSERT_FALSE(device.isEmpty());
    QFile settings(dir.filePath("settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QString(R"({"com_port": "%1", "clinic_name": "Harbourside"})").arg(device).toUtf8());
    settings.close();

    QProcess app;
    Killed end_app{app};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(program);
    QString console;
    ASSERT_TRUE(wait_for(app, console, "[F12 Hotkey] Registered Ctrl+F12 successfully", 15000)) << console.toStdString();

    // No page from the extension: the popup opens for typing, focus in the name field.
    ASSERT_EQ(xdotool(x.display(), "key ctrl+F12"), 0);
    ASSERT_TRUE(wait_for(app, console, "[Cloud] Could not read a patient from the browser", 10000)) << console.toStdString();
    // The screen reader was tried (this desktop has none) and the TIP follows.
    EXPECT_TRUE(wait_for(app, console, "   note: no local source could identify a patient\n   note: TIP: install the Kestrova "
                                       "Connector browser extension", 5000))
        << console.toStdString();
    ASSERT_EQ(xdotool(x.display(), "search --sync --onlyvisible --name \"check details\" windowfocus --sync"), 0);
    // Keys pressed as the popup appears were meant for the window before it.
    ASSERT_TRUE(wait_for(app, console, "[Cloud] the check-and-print popup takes keys now", 10000)) << console.toStdString();
    ASSERT_EQ(xdotool(x.display(), "type --delay 20 \"Ruth Brannock\""), 0);
    ASSERT_EQ(xdotool(x.display(), "key Tab"), 0);
    ASSERT_EQ(xdotool(x.display(), "type --delay 20 04/09/1941"), 0);
    ASSERT_EQ(xdotool(x.display(), "key Return"), 0);
    const QString printed = "[Cloud] Printed: Ruth Brannock  DOB 04/09/1941  [" + device + "]";
    EXPECT_TRUE(wait_for(app, console, printed, 15000)) << console.toStdString();
    EXPECT_TRUE(console.contains("[Print] First print this session - waking printer first"));

    // The audit row follows the status line.
    EXPECT_TRUE(file_holds(dir.filePath("audit_log.csv"), ",Ruth Brannock,04/09/1941,cloud,yes,\r\n", 5000));
    EXPECT_EQ(QImage(dir.filePath("last_label.png")).size(), QSize(384, 240));
    const QImage job(dir.filePath("jobs/job-1.png"));
    EXPECT_EQ(job.size(), QSize(384, 240));
    EXPECT_EQ(job.convertToFormat(QImage::Format_Mono), QImage(dir.filePath("last_label.png")).convertToFormat(QImage::Format_Mono));
}

}  // namespace
