// Settings writes that need POSIX calls: permissions and a child process
// that gives up root.
#include "app/audit_log.h"
#include "app/ports.h"
#include "app/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "csv_reader.h"
#include "file_bytes.h"
#include "recording_console.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <random>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova::app;

using kestrova::test::read_all;
using kestrova::test::write_all;

namespace {

struct SettingsPosixTest : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.filePath("settings.json"); }
};

// Root ignores directory permissions, so the save runs in a child process
// that has given up root; its console output comes back through a pipe.
std::pair<int, std::string> run_unprivileged(const std::function<int()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        const int rc = work();
        std::cout.flush();
        ::_exit(rc);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(SettingsPosixTest, SaveIntoReadOnlyDirectoryReportsAndKeepsOldFile)
{
    ASSERT_TRUE(write_all(file(), R"({"clinic_name": "Old"})"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    const auto [rc, out] = run_unprivileged([&] {
        Settings s = default_settings();
        s["clinic_name"] = "New";
        return save_settings(s, file()) ? 1 : 0;
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(rc, 0) << "save_settings claimed success";
    EXPECT_EQ(out.rfind("Could not save settings: ", 0), 0u) << out;
    EXPECT_EQ(read_all(file()), R"({"clinic_name": "Old"})");
}

TEST_F(SettingsPosixTest, FileThatCannotBeOpenedIsKeptAsideToo)
{
    // It was once left in place, and the next print's save replaced it.
    ASSERT_TRUE(write_all(file(), R"({"clinic_name": "Hillside"})"));
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const auto [rc, out] = run_unprivileged([&] {
        QString problem;
        load_settings(file(), &problem);
        std::cout << problem.toStdString();
        return QFile::exists(file()) ? 1 : 0;
    });
    ::chmod(QFile::encodeName(file() + ".bad").constData(), 0644);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "settings.json could not be read - the defaults are in use. The old file is kept as settings.json.bad.");
    EXPECT_EQ(read_all(file() + ".bad"), R"({"clinic_name": "Hillside"})");
}

}  // namespace

namespace {

// A save killed at any moment (power cut, task manager) leaves the old file
// or the new one, whole, and it always loads: 200 kills at random points.
TEST_F(SettingsPosixTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile)
{
    Settings old_one = default_settings();
    old_one[keys::CLINIC_NAME] = "Harbourside";
    Settings new_one = default_settings();
    new_one[keys::CLINIC_NAME] = std::string(4000, 'N');  // a longer file takes longer to write
    ASSERT_TRUE(save_settings(old_one, file()));
    const std::string old_text = settings_json_text(old_one);
    const std::string new_text = settings_json_text(new_one);
    std::mt19937 random(15);
    for (int kill = 0; kill < 200; ++kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            kestrova::test::RecordingConsole quiet;
            for (int i = 0;; ++i) save_settings(i % 2 ? old_one : new_one, file(), quiet);
        }
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string on_disk = read_all(file());
        ASSERT_TRUE(on_disk == old_text || on_disk == new_text) << "kill " << kill << ": " << on_disk.size() << " bytes";
        QString problem;
        (void)load_settings(file(), &problem);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}

// A row is on disk when audit_log returns, even if the process dies at once;
// and a thousand rows with commas, quotes and line breaks read back exactly.
TEST(AuditLogPosix, RowsSurviveAKillAndReadBackExactly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    const pid_t pid = ::fork();
    if (pid == 0) {
        kestrova::test::RecordingConsole quiet;
        audit_log(file, QDateTime(QDate(2026, 6, 15), QTime(9, 30)), "Ruth Brannock", "04/09/1941", "cloud", true, {},
                  quiet);
        ::kill(::getpid(), SIGKILL);  // no exit handlers, no buffers flushed
    }
    ::waitpid(pid, nullptr, 0);
    auto rows = kestrova::test::read_csv(read_all(file));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], "Ruth Brannock");

    std::vector<std::string> names;
    kestrova::test::RecordingConsole quiet;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "Patient " + std::to_string(i);
        if (i % 3 == 0) name += ", with a comma";
        if (i % 5 == 0) name += " \"quoted\"";
        if (i % 7 == 0) name += "\nsecond line";
        if (i % 11 == 0) name += "\r\nthird";
        names.push_back(name);
        audit_log(file, QDateTime(QDate(2026, 6, 15), QTime(10, 0)), name, "", "cloud", i % 2 == 0, i % 2 ? "failed, \"x\"" : "",
                  quiet);
    }
    rows = kestrova::test::read_csv(read_all(file));
    ASSERT_EQ(rows.size(), 1002u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i) + 2][1], names[static_cast<std::size_t>(i)]) << i;
}

// A cleared port field once saved "COM3" here, and every print then tried
// only a port this system has no such name for.
TEST(PortsPosix, AnEmptyPortFieldMeansAutoAndTheSystemsOwnNamesAreOffered)
{
    EXPECT_EQ(empty_port_field_port(), "Auto");
    const QStringList offered = offered_port_names();
    ASSERT_FALSE(offered.isEmpty());
    for (const QString& name : offered) EXPECT_TRUE(name.startsWith("/dev/tty")) << name.toStdString();
    EXPECT_EQ(resolve_printer_ports(empty_port_field_port(), {}, {}), fallback_ports());
}

}  // namespace
