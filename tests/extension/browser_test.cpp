// The extension end to end: Debian's Chromium, headless, with a copy of
// extension/ whose receiver address points at an in-process receiver on a
// loopback port of its own; the pages come from a small static server, also
// on loopback, serving tests/extension/pages.
#include "cloud_context/page_capture.h"
#include "snapshot_server/snapshot_server.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
using net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kestrova::snapshot::SnapshotPtr;

// What the extension promises once a page is open or has changed.
constexpr auto HELD_WITHIN = 2s;
// Chromium's own start on a loaded two-core machine, before any page loads.
constexpr auto BROWSER_START_LIMIT = 30s;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string find_on_path(const std::vector<std::string>& names)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const auto& name : names) {
            const std::string candidate = (fs::path(dir.empty() ? "." : dir) / name).string();
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    return {};
}

// Serves the files of one folder over HTTP/1.0, and records when each path
// was first asked for. Pages report events by fetching /mark/NAME?DETAILS.
class PageServer {
public:
    explicit PageServer(fs::path dir) : dir_(std::move(dir))
    {
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~PageServer()
    {
        ioc_.stop();
        thread_.join();
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::string url(const std::string& target) const
    {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + target;
    }

    struct Request {
        Clock::time_point at;
        std::string query;
    };
    std::optional<Request> first_request(const std::string& path) const
    {
        std::lock_guard lock(mutex_);
        const auto it = requests_.find(path);
        if (it == requests_.end()) return std::nullopt;
        return it->second;
    }

private:
    void accept()
    {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            serve(std::make_shared<tcp::socket>(std::move(socket)));
            accept();
        });
    }

    void serve(std::shared_ptr<tcp::socket> socket)
    {
        auto head = std::make_shared<std::string>();
        net::async_read_until(*socket, net::dynamic_buffer(*head), "\r\n\r\n",
                              [this, socket, head](boost::system::error_code ec, std::size_t) {
                                  if (ec) return;
                                  auto reply = std::make_shared<std::string>(answer(*head));
                                  net::async_write(*socket, net::buffer(*reply),
                                                   [socket, reply](boost::system::error_code, std::size_t) {
                                                       boost::system::error_code ignored;
                                                       socket->shutdown(tcp::socket::shutdown_both, ignored);
                                                   });
                              });
    }

    std::string answer(const std::string& head)
    {
        std::istringstream line(head.substr(0, head.find("\r\n")));
        std::string method, target;
        line >> method >> target;
        const auto q = target.find('?');
        const std::string path = target.substr(0, q);
        {
            std::lock_guard lock(mutex_);
            requests_.try_emplace(path, Request{Clock::now(), q == std::string::npos ? "" : target.substr(q + 1)});
        }
        if (path.rfind("/mark/", 0) == 0) return "HTTP/1.0 204 No Content\r\nCache-Control: no-store\r\n\r\n";
        const std::string name = path.substr(1);
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
            !fs::is_regular_file(dir_ / name))
            return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        const std::string body = read_file(dir_ / name);
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    fs::path dir_;
    net::io_context ioc_;
    tcp::acceptor acceptor_{ioc_, {net::ip::make_address("127.0.0.1"), 0}};
    mutable std::mutex mutex_;
    std::map<std::string, Request> requests_;
    std::thread thread_;
};

// Chromium with the extension, in a process group of its own so that its
// helper processes end with it.
class Browser {
public:
    Browser(const std::string& chromium, const fs::path& extension, const fs::path& profile, const fs::path& log,
            const std::string& url)
    {
        const std::vector<std::string> args = {
            chromium,
            "--headless=new",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + profile.string(),
            "--load-extension=" + extension.string(),
            "--disable-extensions-except=" + extension.string(),
            url,
        };
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            if (in >= 0) dup2(in, STDIN_FILENO);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(chromium.c_str(), argv.data());
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);  // either side may get there first
    }
    ~Browser()
    {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        const auto deadline = Clock::now() + 5s;
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(-pid_, SIGKILL);  // helpers still around after the browser itself ended
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

private:
    pid_t pid_ = -1;
};

// Polls until `done` holds or `deadline` passes; true when it held.
bool wait_until(Clock::time_point deadline, const std::function<bool()>& done)
{
    while (!done()) {
        if (Clock::now() >= deadline) return done();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

long long ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

kestrova::context::PatientContext capture(const kestrova::snapshot::Snapshot& s)
{
    kestrova::context::PageSnapshot page;
    page.text = QString::fromStdString(s.text);
    page.title = QString::fromStdString(s.title);
    page.age_s = s.age();
    page.focused = s.focused;
    return kestrova::context::read_extension_page(page);
}

class ExtensionInChromium : public ::testing::Test {
protected:
    void SetUp() override
    {
        chromium_ = find_on_path({"chromium", "chromium-browser"});
        if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium); the extension cannot be loaded";
        ASSERT_TRUE(receiver_.start()) << receiver_.error();

        std::string dir_template = (fs::temp_directory_path() / "kestrova-extension-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
        work_ = dir_template;
        // The extension as shipped, but posting to this test's receiver.
        fs::copy(EXTENSION_DIR, work_ / "extension", fs::copy_options::recursive);
        fs::remove_all(work_ / "extension" / "test");
        const fs::path config = work_ / "extension" / "config.js";
        std::string text = read_file(config);
        const std::string real = "127.0.0.1:8471\"";
        const auto at = text.find(real);
        ASSERT_NE(at, std::string::npos) << "the receiver address in config.js has moved:\n" << text;
        ASSERT_EQ(text.find(real, at + 1), std::string::npos) << text;
        text.replace(at, real.size(), "127.0.0.1:" + std::to_string(receiver_.port()) + "\"");
        std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
    }

    void TearDown() override
    {
        browser_.reset();
        if (HasFailure() && !work_.empty()) {
            const std::string log = read_file(work_ / "chromium.log");
            std::cout << "--- chromium output (last 4000 bytes) ---\n"
                      << (log.size() > 4000 ? log.substr(log.size() - 4000) : log) << "\n";
        }
        if (!work_.empty()) fs::remove_all(work_);
        receiver_.stop();
    }

    void open(const std::string& target)
    {
        browser_ = std::make_unique<Browser>(chromium_, work_ / "extension", work_ / "profile",
                                             work_ / "chromium.log", pages_.url(target));
    }

    // When the browser first asked for `path`, waiting for its start if need be.
    std::optional<Clock::time_point> requested(const std::string& path, std::chrono::seconds limit = BROWSER_START_LIMIT)
    {
        std::optional<Clock::time_point> at;
        wait_until(Clock::now() + limit, [&] {
            if (const auto r = pages_.first_request(path)) at = r->at;
            return at.has_value();
        });
        return at;
    }

    // The freshest snapshot once `wanted` holds for it, within `limit` of
    // `since`; `held_at` gets the moment it was seen.
    SnapshotPtr held_after(Clock::time_point since, const std::function<bool(const SnapshotPtr&)>& wanted,
                           Clock::time_point* held_at, Clock::duration limit = HELD_WITHIN)
    {
        SnapshotPtr found;
        wait_until(since + limit, [&] {
            const auto s = store_.freshest(1e9);
            if (s && wanted(s)) found = s;
            return found != nullptr;
        });
        *held_at = Clock::now();
        return found;
    }

    kestrova::snapshot::SnapshotStore store_;
    kestrova::snapshot::SnapshotServer receiver_{store_, 0};
    PageServer pages_{PAGES_DIR};
    std::string chromium_;
    fs::path work_;
    std::unique_ptr<Browser> browser_;
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What a page that is not shared posts in its place.
bool is_withheld(const SnapshotPtr& s)
{
    return s->text == "page not shared by the extension" && s->url.empty() && s->title.empty();
}

// Whether anything of plain.html (its words, title or address) is in `s`.
bool shows_inbox(const SnapshotPtr& s)
{
    for (const char* word : {"Inbox", "Lunch", "Statement", "order ships", "plain.html"})
        if (contains(s->text, word) || contains(s->title, word) || contains(s->url, word)) return true;
    return false;
}

TEST_F(ExtensionInChromium, PatientPageIsHeldAndCaptured)
{
    open("/banner.html");
    const auto loaded = requested("/banner.html");
    ASSERT_TRUE(loaded) << "chromium never asked for the page";
    Clock::time_point held_at;
    const auto s = held_after(*loaded, [](const SnapshotPtr&) { return true; }, &held_at);
    ASSERT_NE(s, nullptr) << "no snapshot within 2 s of the page load";
    std::cout << "[ extension ] page load -> snapshot held: " << ms_between(*loaded, held_at) << " ms\n";

    EXPECT_EQ(s->url, pages_.url("/banner.html"));
    EXPECT_EQ(s->title, "Brightside Practice");
    EXPECT_TRUE(contains(s->text, "Patient: Ruth BRANNOCK\nDate of birth: 04/09/1941")) << s->text;
    // Headless Chromium gives its one window the focus: document.hasFocus()
    // is true and the page is visible, as in a browser the user is looking at.
    EXPECT_TRUE(s->focused);
    const auto ctx = capture(*s);
    EXPECT_EQ(ctx.name.toStdString(), "Ruth Brannock");
    EXPECT_EQ(ctx.dob.toStdString(), "04/09/1941");
    EXPECT_EQ(ctx.source.left(10).toStdString(), "extension/");
}

TEST_F(ExtensionInChromium, PatientChangedInPlaceIsHeld)
{
    open("/change.html");
    const auto loaded = requested("/change.html");
    ASSERT_TRUE(loaded);
    Clock::time_point first_at;
    ASSERT_NE(held_after(*loaded, [](const SnapshotPtr& s) { return contains(s->text, "Ruth BRANNOCK"); }, &first_at),
              nullptr);

    // The page swaps its banner three seconds after loading, without navigating.
    ASSERT_TRUE(requested("/mark/changed", 10s)) << "the page never changed its patient";
    // The page's own clock dates the change; the report of it arrives later.
    const auto changed_unix_ms = std::stoll(pages_.first_request("/mark/changed")->query.substr(3));
    const auto changed = Clock::now() - (std::chrono::system_clock::now() -
                                         std::chrono::system_clock::time_point(std::chrono::milliseconds(changed_unix_ms)));
    Clock::time_point held_at;
    const auto s = held_after(changed, [](const SnapshotPtr& s) { return contains(s->text, "Tomas OKAFOR"); }, &held_at);
    ASSERT_NE(s, nullptr) << "the new patient was not held within 2 s of the change";
    std::cout << "[ extension ] in-page patient change -> snapshot held: " << ms_between(changed, held_at) << " ms\n";

    EXPECT_FALSE(contains(s->text, "BRANNOCK"));
    EXPECT_EQ(store_.count(), 1u) << "the same page is one entry";
    EXPECT_TRUE(s->focused);
    const auto ctx = capture(*s);
    EXPECT_EQ(ctx.name.toStdString(), "Tomas Okafor");
    EXPECT_EQ(ctx.dob.toStdString(), "17/03/1988");
}

TEST_F(ExtensionInChromium, PageThatIsNotClinicalSendsNoneOfItself)
{
    // The inbox page stays open for three seconds, then the same tab opens a
    // patient page: the extension was running throughout, and of the inbox
    // only the withheld stand-in reached the receiver.
    open("/plain.html?next=/banner.html");
    const auto loaded = requested("/plain.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    const auto withheld = held_after(*loaded, [](const SnapshotPtr&) { return true; }, &held_at);
    ASSERT_NE(withheld, nullptr) << "the inbox page posted nothing";
    EXPECT_TRUE(is_withheld(withheld)) << withheld->url << "\n" << withheld->title << "\n" << withheld->text;
    EXPECT_TRUE(withheld->focused);

    // Watched until the tab has moved on: one entry, the stand-in, all along.
    SnapshotPtr leaked;
    std::size_t most = 0;
    const bool moved = wait_until(Clock::now() + 15s, [&] {
        if (const auto s = store_.freshest(1e9); s && shows_inbox(s)) leaked = s;
        most = std::max(most, store_.count());
        return pages_.first_request("/banner.html").has_value();
    });
    ASSERT_TRUE(moved) << "the inbox page did not move on";
    ASSERT_EQ(leaked, nullptr) << leaked->url << "\n" << leaked->title << "\n" << leaked->text;
    EXPECT_EQ(most, 1u) << "the inbox page was posted beside its stand-in";

    const auto s = held_after(*requested("/banner.html"), [](const SnapshotPtr& s) { return !is_withheld(s); },
                              &held_at);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->url, pages_.url("/banner.html"));
    // One entry for the stand-in (its address is always empty), one for the
    // patient page: the inbox left no entry of its own.
    EXPECT_EQ(store_.count(), 2u);
}

TEST_F(ExtensionInChromium, PatientIsNotOfferedOnceTheTabMovesToAPageNotShared)
{
    // A patient's record, then, in the same tab, the inbox: the hotkey must
    // not offer the patient while the inbox is on screen.
    open("/banner.html?next=/plain.html");
    const auto loaded = requested("/banner.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    const auto patient = held_after(*loaded, [](const SnapshotPtr& s) { return contains(s->text, "Ruth BRANNOCK"); },
                                    &held_at);
    ASSERT_NE(patient, nullptr);
    ASSERT_EQ(capture(*kestrova::snapshot::current_snapshot(store_)).name.toStdString(), "Ruth Brannock");

    const auto moved = requested("/plain.html", 15s);
    ASSERT_TRUE(moved) << "the patient page did not move on";
    ASSERT_NE(held_after(*moved, is_withheld, &held_at), nullptr)
        << "the patient page's snapshot still ranks first with the inbox open";
    const auto current = kestrova::snapshot::current_snapshot(store_);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(is_withheld(current));
    EXPECT_TRUE(current->focused);
    EXPECT_EQ(capture(*current).name.toStdString(), "");
}

TEST_F(ExtensionInChromium, WebPageCannotPostToTheReceiver)
{
    open("/hostile.html?port=" + std::to_string(receiver_.port()));
    std::optional<PageServer::Request> done;
    ASSERT_TRUE(wait_until(Clock::now() + BROWSER_START_LIMIT, [&] {
        done = pages_.first_request("/mark/hostile-done");
        return done.has_value();
    })) << "the page never finished its attempts";
    // Each attempt reached the receiver and got an answer (a fetch that found
    // nobody listening would have failed).
    EXPECT_EQ(done->query, "fetch=answered&beacon=queued&form=loaded");
    // A beacon is sent in the background: give it time to arrive.
    std::this_thread::sleep_for(1s);
    // The weather page is not shared, so the extension posts its withheld
    // stand-in; nothing else may be held.
    Clock::time_point held_at;
    const auto s = held_after(Clock::now(), [](const SnapshotPtr&) { return true; }, &held_at);
    ASSERT_NE(s, nullptr) << "the extension posted nothing for the page";
    EXPECT_TRUE(is_withheld(s)) << s->url << "\n" << s->text;
    EXPECT_EQ(store_.count(), 1u);
}

TEST_F(ExtensionInChromium, LongPageIsCutToFitRatherThanRefused)
{
    open("/long.html");
    const auto loaded = requested("/long.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    // What counts here is that the page is posted at all; laying out and
    // reading 5000 lines takes the browser a while on a slow machine.
    const auto s = held_after(*loaded, [](const SnapshotPtr&) { return true; }, &held_at, 10s);
    ASSERT_NE(s, nullptr) << "the long page was not held (refused as too large?)";
    std::cout << "[ extension ] long page load -> snapshot held: " << ms_between(*loaded, held_at) << " ms, "
              << s->text.size() << " bytes of text\n";
    EXPECT_LT(s->text.size(), kestrova::snapshot::MAX_BODY);
    // Cut to fit, not to some much smaller size.
    EXPECT_GT(s->text.size(), kestrova::snapshot::MAX_BODY * 9 / 10);
    EXPECT_TRUE(contains(s->text, "Patient: Ruth BRANNOCK")) << s->text.substr(0, 200);
    EXPECT_EQ(capture(*s).name.toStdString(), "Ruth Brannock");
}

}  // namespace
