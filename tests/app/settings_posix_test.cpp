// Settings writes that need POSIX calls: permissions and a child process
// that gives up root.
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "file_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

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
