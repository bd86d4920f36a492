// How long the screen reader takes to read a large page: Debian's Chromium in
// a real window on a private X server, its page of about 4,000 accessible
// elements on a private accessibility bus. Goals: a read in 300 ms or less,
// and the first read of a program run (a fresh process) in 500 ms or less.
// Prints the medians; exits 1 when a goal is missed or the page cannot be read.
#include "xvfb.h"

#include "cloud_context/accessibility.h"
#include "cloud_context/platform/screen_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double READ_GOAL_MS = 300;
constexpr double FIRST_READ_GOAL_MS = 500;
constexpr int RUNS = 7;

// A record page: the banner, then 500 rows of three cells (with their text and the table's
// own nodes, about 4,000 accessible elements).
QString write_page(const QDir& dir)
{
    QString html = QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>Patient Summary - Helix"
                                  "</title></head><body><p>Patient: CITIZEN, Jane</p><p>DOB: 04/07/1961</p><table>");
    for (int i = 0; i < 500; ++i)
        html += QStringLiteral("<tr><td>12/03/2025</td><td>Consultation %1</td><td>BP 128/82</td></tr>").arg(i);
    html += QStringLiteral("</table></body></html>");
    const QString path = dir.filePath("big_record.html");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(html.toUtf8());
    return path;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// One read in a fresh process, as the program's first capture makes it.
double first_read_ms()
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        const auto start = Clock::now();
        cloud_context::AccessibilityReader reader(cloud_context::platform::system_screen());
        const QString text = reader.harvest_browser_text();
        double ms = text.contains("Consultation 499") ? ms_since(start) : -1;
        (void)!write(pipe_fds[1], &ms, sizeof ms);
        _exit(0);
    }
    close(pipe_fds[1]);
    double ms = -1;
    (void)!read(pipe_fds[0], &ms, sizeof ms);
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable("chromium").isEmpty()) {
        std::puts("chromium is not installed (scripts/setup installs it)");
        return 1;
    }
    test::XServer x;
    QTemporaryDir runtime, home, profile;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", home.path());
    env.insert("DISPLAY", QString::fromStdString(x.display()));
    QProcess bus;
    bus.setProcessEnvironment(env);
    bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!bus.waitForReadyRead(10000)) return 1;
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("ACCESSIBILITY_ENABLED", "1");
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);

    QProcess browser;
    browser.setProcessEnvironment(env);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.start("chromium", {"--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                               "--disable-background-networking", "--disable-component-update", "--disable-sync",
                               "--password-store=basic", "--force-renderer-accessibility", "--window-position=0,0",
                               "--window-size=1000,700", "--user-data-dir=" + profile.path(),
                               "file://" + write_page(QDir(home.path()))});
    browser.waitForStarted(10000);

    // Focus the browser and wait until the whole page reads.
    const auto until = Clock::now() + std::chrono::seconds(60);
    double first = -1;
    while (Clock::now() < until) {
        std::system(("DISPLAY=" + x.display() +
                     " timeout 10 xdotool search --onlyvisible --name 'Patient Summary' windowfocus >/dev/null 2>&1")
                        .c_str());
        first = first_read_ms();
        if (first >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    int status = 0;
    if (first < 0) {
        std::puts("the page never read whole over AT-SPI");
        status = 1;
    } else {
        std::vector<double> firsts, reads;
        for (int i = 0; i < RUNS; ++i) firsts.push_back(first_read_ms());
        cloud_context::AccessibilityReader reader(cloud_context::platform::system_screen());
        reader.harvest_browser_text();  // this process's own first read
        for (int i = 0; i < RUNS; ++i) {
            const auto start = Clock::now();
            const QString text = reader.harvest_browser_text();
            reads.push_back(text.contains("Consultation 499") ? ms_since(start) : 1e9);
        }
        const double first_ms = median(firsts), read_ms = median(reads);
        std::printf("first read of a run (fresh process): median %.0f ms of %d (goal %.0f ms)\n", first_ms, RUNS,
                    FIRST_READ_GOAL_MS);
        std::printf("later reads: median %.0f ms of %d (goal %.0f ms)\n", read_ms, RUNS, READ_GOAL_MS);
        if (first_ms > FIRST_READ_GOAL_MS || read_ms > READ_GOAL_MS) status = 1;
    }
    browser.terminate();
    browser.waitForFinished(5000);
    bus.terminate();
    bus.waitForFinished(5000);
    return status;
}
