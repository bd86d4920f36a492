// The press reads the page afresh: the whole program and the real extension
// in Debian's Chromium and in Firefox ESR (firefox_install.h), each in a real window on a private X server and
// accessibility bus. An app draws the next patient in place, 0.4 s after a
// click, with no change of address (and a title that stays, or follows
// late); the hotkey pressed a moment after the click must give the patient
// on screen or nobody, never the one shown before.
#include "firefox_install.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: each is a bound on an event, never a figure the test holds to.
constexpr auto EVENT_BOUND = 60s;

bool wait_for(QProcess& p, QString& seen, const QString& text, std::chrono::milliseconds bound)
{
    const auto until = Clock::now() + bound;
    while (!seen.contains(text)) {
        if (Clock::now() > until) return false;
        p.waitForReadyRead(20);
        seen += QString::fromUtf8(p.readAllStandardOutput());
    }
    return true;
}

// Ends a child however the test ends, politely first.
struct Ended {
    QProcess& p;
    ~Ended()
    {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

using kestrova::test::BrowserKind;

class FreshRead : public ::testing::TestWithParam<BrowserKind> {
protected:
    void SetUp() override
    {
        const bool firefox = GetParam() == BrowserKind::Firefox;
        browser_program_ = QStandardPaths::findExecutable(firefox ? "firefox-esr" : "chromium");
        if (browser_program_.isEmpty())
            GTEST_SKIP() << "Debian's " << (firefox ? "firefox-esr" : "chromium") << " is not installed (scripts/setup installs it)";
        ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove("QT_QPA_PLATFORM");
        env_.insert("DISPLAY", QString::fromStdString(x_.display()));
        env_.insert("HOME", home_.path());
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        // A session bus of our own, so that the screen path reads this browser.
        bus_.setProcessEnvironment(env_);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QString address;
        ASSERT_TRUE(wait_for(bus_, address, "\n", 10s)) << "dbus-daemon did not start";
        env_.insert("DBUS_SESSION_BUS_ADDRESS", address.trimmed());

        pages_.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                 FIXTURE_DIR "/fresh_read"});
        QString said;
        ASSERT_TRUE(wait_for(pages_, said, ")", 10s)) << "no page server";
        const QRegularExpressionMatch m = QRegularExpression(R"(port (\d+))").match(said);
        ASSERT_TRUE(m.hasMatch()) << said.toStdString();
        pages_port_ = m.captured(1);

        ASSERT_TRUE(QFile::copy(KESTROVA_CLOUD_BIN, dir_.filePath("kestrova-cloud")));
        ASSERT_NO_FATAL_FAILURE(start_program("0"));
    }

    // The program, its receiver on `port` ("0": any free one).
    void start_program(const QString& port)
    {
        console_.clear();
        QProcessEnvironment app_env = env_;
        app_env.insert("KESTROVA_RECEIVER_PORT", port);
        app_.setProcessEnvironment(app_env);
        app_.start(dir_.filePath("kestrova-cloud"));
        ASSERT_TRUE(wait_for(app_, console_, "[F12 Hotkey] Registered Ctrl+F12 successfully", 15s)) << console_.toStdString();
        ASSERT_TRUE(wait_for(app_, console_, "[Cloud] extension receiver on", 15s)) << console_.toStdString();
        const QRegularExpressionMatch bound = QRegularExpression(R"(receiver on 127\.0\.0\.1:(\d+))").match(console_);
        ASSERT_TRUE(bound.hasMatch());
        receiver_port_ = bound.captured(1);
    }

    // The extension as shipped, but speaking to this program's receiver.
    void open_browser(const QString& path)
    {
        ++browsers_;
        const QString extension = profile_.filePath(QStringLiteral("extension-%1").arg(browsers_));
        ASSERT_EQ(std::system(("cp -r '" EXTENSION_DIR "' '" + extension.toStdString() + "'").c_str()), 0);
        QFile config(extension + "/config.js");
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(config.readAll());
        config.close();
        ASSERT_TRUE(text.contains("127.0.0.1:8471\""));
        text.replace("127.0.0.1:8471\"", "127.0.0.1:" + receiver_port_ + "\"");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(text.toUtf8());
        config.close();
        QProcessEnvironment env = env_;
        env.insert("ACCESSIBILITY_ENABLED", "1");
        env.insert("GNOME_ACCESSIBILITY", "1");
        browser_.setProcessEnvironment(env);
        browser_.setProcessChannelMode(QProcess::MergedChannels);
        browser_.setStandardOutputFile(profile_.filePath("browser.log"));
        const QString profile = profile_.filePath(QStringLiteral("profile-%1").arg(browsers_));
        if (GetParam() == BrowserKind::Firefox) {
            const auto program = kestrova::test::install_firefox(
                browser_program_.toStdString(), extension.toStdString(),
                profile_.filePath(QStringLiteral("firefox-%1").arg(browsers_)).toStdString(), profile.toStdString());
            ASSERT_FALSE(program.empty()) << "Firefox could not be set up with the extension";
            browser_.start(QString::fromStdString(program.string()),
                           {"--no-remote", "--profile", profile, "--width", "1000", "--height", "700",
                            "http://127.0.0.1:" + pages_port_ + path});
            ASSERT_TRUE(browser_.waitForStarted(10000));
            return;
        }
        browser_.start(browser_program_, {"--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                    "--disable-component-update", "--disable-sync", "--password-store=basic",
                                    "--force-renderer-accessibility", "--window-position=0,0", "--window-size=1000,700",
                                    "--user-data-dir=" + profile, "--load-extension=" + extension,
                                    "--disable-extensions-except=" + extension,
                                    "http://127.0.0.1:" + pages_port_ + path});
        ASSERT_TRUE(browser_.waitForStarted(10000));
    }

    int xdotool(const std::string& args) const
    {
        return std::system(("DISPLAY=" + x_.display() + " timeout 20 xdotool " + args + " >/dev/null 2>&1").c_str());
    }

    // Gives the browser window titled `title` the keyboard; asked again while
    // the browser is still mapping its window.
    bool focus(const QString& title) const
    {
        const auto until = Clock::now() + EVENT_BOUND;
        while (Clock::now() < until) {
            if (xdotool("search --sync --onlyvisible --name \"" + title.toStdString() + "\" windowfocus --sync") == 0)
                return true;
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }

    // Presses the hotkey and gives the outcome line of its capture, and the
    // console from the press on. A press lost on a busy X server is made again.
    QString press(QString* since = nullptr)
    {
        static const QRegularExpression outcome(
            R"(\[Cloud\] (Captured: [^\n]*|Could not read a patient[^\n]*|the open check-and-print popup is kept[^\n]*))");
        for (int attempt = 0; attempt < 3; ++attempt) {
            const qsizetype before = console_.size();
            if (xdotool("key ctrl+F12") != 0) return {};
            const auto until = Clock::now() + 15s;
            while (Clock::now() < until) {
                app_.waitForReadyRead(5);
                console_ += QString::fromUtf8(app_.readAllStandardOutput());
                const QRegularExpressionMatch m = outcome.match(console_.mid(before));
                if (!m.hasMatch()) continue;
                if (since) *since = console_.mid(before);
                return m.captured(1);
            }
        }
        return {};
    }

    // Closes the popup a capture opened, and waits until it is gone.
    bool close_popup() const
    {
        const std::string popup = "search --onlyvisible --name \"check details\"";
        if (xdotool("search --sync --onlyvisible --name \"check details\"") != 0) return false;
        const auto until = Clock::now() + EVENT_BOUND;
        while (Clock::now() < until) {
            if (xdotool(popup) != 0) return true;
            if (xdotool(popup + " windowfocus --sync") == 0) {
                std::this_thread::sleep_for(100ms);
                if (xdotool("key Escape") != 0) return false;
            }
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }

    // Presses until the capture names `name` through the extension's fresh
    // read: the page has loaded, its content script runs and the channel is open.
    void wait_for_fresh_capture(const QString& title, const QString& name)
    {
        QString outcome, since;
        const auto until = Clock::now() + EVENT_BOUND;
        while (Clock::now() < until) {
            ASSERT_TRUE(focus(title));
            outcome = press(&since);
            if (!outcome.isEmpty()) {
                ASSERT_TRUE(close_popup()) << console_.toStdString();
            }
            if (outcome.contains("Captured: " + name) && outcome.contains("via extension/") &&
                since.contains("[Cloud] fresh read: 1 read"))
                return;
            std::this_thread::sleep_for(500ms);
        }
        FAIL() << "no fresh read named " << name.toStdString() << "; last: " << outcome.toStdString() << "\n"
               << console_.toStdString();
    }

    kestrova::test::XServer x_;
    QTemporaryDir home_, runtime_, profile_, dir_;
    QProcessEnvironment env_;
    QProcess bus_, pages_, browser_, app_;
    // The program goes first, then the browser, the pages and the bus.
    Ended end_bus_{bus_}, end_pages_{pages_}, end_browser_{browser_}, end_app_{app_};
    QString console_, pages_port_, receiver_port_, browser_program_;
    int browsers_ = 0;
};

TEST_P(FreshRead, APatientDrawnInPlaceIsNeverTakenForTheOneBefore)
{
    const struct {
        const char* what;
        const char* path;
        const char* title_before;  // the window's title while the first patient shows
    } apps[] = {
        {"the title never changes", "/app.html", "Brightside"},
        {"the title follows late", "/app.html?title=late", "BRANNOCK, Ruth - Brightside"},
    };
    const std::chrono::milliseconds after_click[] = {100ms, 300ms, 500ms};
    for (const auto& app : apps) {
        SCOPED_TRACE(app.what);
        browser_.terminate();
        browser_.waitForFinished(10000);
        ASSERT_NO_FATAL_FAILURE(open_browser(app.path));
        ASSERT_TRUE(wait_for(app_, console_, "[Cloud] Extension: connected", EVENT_BOUND)) << console_.toStdString();
        for (const auto delay : after_click) {
            SCOPED_TRACE(delay.count());
            // Ruth Brannock on screen, read afresh.
            ASSERT_NO_FATAL_FAILURE(wait_for_fresh_capture(app.title_before, "Ruth Brannock"));
            ASSERT_TRUE(focus(app.title_before));
            std::this_thread::sleep_for(300ms);  // the keyboard back in the page
            // The click, then the press a moment later, as a user makes them.
            const auto clicked = Clock::now();
            ASSERT_EQ(xdotool("key n"), 0);
            std::this_thread::sleep_for(delay);
            QString since;
            const auto pressed = Clock::now();
            const QString outcome = press(&since);
            std::printf("[ timing ] key n %lld ms, hotkey at %lld ms, outcome at %lld ms\n",
                        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(pressed - clicked).count() - delay.count(),
                        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(pressed - clicked).count(),
                        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count());
            const QRegularExpressionMatch read = QRegularExpression(R"(\[Cloud\] fresh read: [^\n]*)").match(since);
            std::printf("[ capture ] %s, %lld ms after the click: %s (%s)\n", app.what,
                        static_cast<long long>(delay.count()), outcome.toUtf8().constData(),
                        read.captured(0).toUtf8().constData());
            std::fflush(stdout);
            ASSERT_FALSE(outcome.isEmpty()) << console_.toStdString();
            EXPECT_TRUE(since.contains("[Cloud] fresh read: ")) << since.toStdString();
            EXPECT_FALSE(outcome.contains("Brannock")) << since.toStdString();
            EXPECT_TRUE(outcome.startsWith("Could not read") || outcome.startsWith("Captured: Tomas Okafor"))
                << since.toStdString();
            ASSERT_TRUE(close_popup()) << console_.toStdString();
            // Back to the first patient for the next press: n again, once Tomas shows.
            const QString title_after = QString(app.title_before) == "Brightside" ? "Brightside" : "OKAFOR, Tomas - Brightside";
            ASSERT_NO_FATAL_FAILURE(wait_for_fresh_capture(title_after, "Tomas Okafor"));
            ASSERT_TRUE(focus(title_after));
            std::this_thread::sleep_for(300ms);
            ASSERT_EQ(xdotool("key n"), 0);
        }
    }
}

TEST_P(FreshRead, SeparatorsAndLabelsDrawnByTheStyleSheetAreRead)
{
    // The document holds "Ruth BRANNOCK", "3 Mar 1958", "67"... with nothing
    // between them: read without the style sheet's text they ran together
    // and no date of birth was found, although the user sees one.
    ASSERT_NO_FATAL_FAILURE(open_browser("/separators.html"));
    ASSERT_TRUE(wait_for(app_, console_, "[Cloud] Extension: connected", EVENT_BOUND)) << console_.toStdString();
    ASSERT_NO_FATAL_FAILURE(wait_for_fresh_capture("Chart", "Ruth Brannock DOB 03/03/1958"));
}

TEST_P(FreshRead, TheChannelOpensAgainWhenTheProgramComesBack)
{
    // The program restarted (or started after the browser): the extension's
    // worker opens its channel again, by itself, and the press reads afresh.
    ASSERT_NO_FATAL_FAILURE(open_browser("/app.html"));
    ASSERT_TRUE(wait_for(app_, console_, "[Cloud] Extension: connected", EVENT_BOUND)) << console_.toStdString();
    ASSERT_NO_FATAL_FAILURE(wait_for_fresh_capture("Brightside", "Ruth Brannock"));
    const QString port = receiver_port_;
    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(15000));
    ASSERT_NO_FATAL_FAILURE(start_program(port));
    ASSERT_TRUE(wait_for(app_, console_, "[Cloud] Extension: connected", EVENT_BOUND)) << console_.toStdString();
    ASSERT_NO_FATAL_FAILURE(wait_for_fresh_capture("Brightside", "Ruth Brannock"));
}

INSTANTIATE_TEST_SUITE_P(Browsers, FreshRead, ::testing::Values(BrowserKind::Chromium, BrowserKind::Firefox),
                         [](const ::testing::TestParamInfo<BrowserKind>& info) {
                             return kestrova::test::browser_name(info.param);
                         });

}  // namespace
