// The extension end to end, in each browser Debian has and a clinic runs:
// Chromium, headless, with a copy of extension/ loaded unpacked, and Firefox
// ESR, headless, with the same copy packed as an .xpi and installed by an
// enterprise policy as a clinic's IT installs it. The copy's receiver address
// points at an in-process receiver on a loopback port of its own; the pages come from a small static server, also
// on loopback, serving tests/extension/pages. The same server, named
// "localhost" rather than 127.0.0.1, is a second origin for framed pages.
//
// The tests wait for what they expect with bounds far beyond any machine's
// pace, and pages that move on wait for the test to open a gate, so that the
// order of events is the test's, not the machine's. How fast the extension
// is (the first text after a load, the stand-in after a move) is measured by
// bench/extension_timing.sh from the "[ extension ]" lines printed here.
#include "cloud_context/page_reader.h"
#include "firefox_install.h"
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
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
using kestrova::snapshot_server::SnapshotPtr;
using kestrova::snapshot_server::TabRef;

// How long a test waits for the browser or the extension to do what it must:
// a bound for a machine that is very slow or very busy, not a promise.
constexpr auto EVENT_LIMIT = 30s;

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

    std::string url(const std::string& target) const { return origin() + target; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // The same server under another name: another origin to the browser.
    std::string other_origin() const { return "http://localhost:" + std::to_string(port()); }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    struct Request {
        Clock::time_point at;
        std::string query;
    };
    // Lets the pages waiting at gate `name` go on (they ask /gate/NAME).
    void open_gate(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        gates_.insert(name);
    }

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
        if (path.rfind("/gate/", 0) == 0) {
            std::lock_guard lock(mutex_);
            return gates_.count(path.substr(6)) ? "HTTP/1.0 204 No Content\r\nCache-Control: no-store\r\n\r\n"
                                                : "HTTP/1.0 404 Not Found\r\nCache-Control: no-store\r\nContent-Length: 0\r\n\r\n";
        }
        const std::string name = path.substr(1);
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
            !fs::is_regular_file(dir_ / name))
            return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        const std::string body = read_file(dir_ / name);
        const bool script = name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0;
        return std::string("HTTP/1.0 200 OK\r\nContent-Type: ") +
               (script ? "text/javascript" : "text/html") + "; charset=utf-8\r\nCache-Control: no-store\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    fs::path dir_;
    net::io_context ioc_;
    tcp::acceptor acceptor_{ioc_, {net::ip::make_address("127.0.0.1"), 0}};
    mutable std::mutex mutex_;
    std::map<std::string, Request> requests_;
    std::set<std::string> gates_;
    std::thread thread_;
};

// A browser with the extension, in a process group of its own so that its
// helper processes end with it.
class Browser {
public:
    Browser(const std::vector<std::string>& args, const fs::path& log)
    {
        const std::string program = args.front();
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
            execv(program.c_str(), argv.data());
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

kestrova::cloud_context::PatientContext capture(const kestrova::snapshot_server::Snapshot& s)
{
    kestrova::cloud_context::PageSnapshot page;
    page.text = QString::fromStdString(s.text);
    page.title = QString::fromStdString(s.title);
    page.age_s = s.age();
    page.focused = s.focused;
    return kestrova::cloud_context::PageReader(kestrova::cloud_context::system_today()).read_extension_page(page);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using kestrova::test::browser_name;
using kestrova::test::BrowserKind;

const auto ALL_BROWSERS = ::testing::Values(BrowserKind::Chromium, BrowserKind::Firefox);

class ExtensionInBrowser : public ::testing::Test {
protected:
    virtual BrowserKind kind() const = 0;
    bool in_firefox() const { return kind() == BrowserKind::Firefox; }

    void SetUp() override
    {
        if (in_firefox()) {
            firefox_ = find_on_path({"firefox-esr", "firefox"});
            if (firefox_.empty())
                GTEST_SKIP() << "firefox-esr is not installed (apt-get install firefox-esr); the extension cannot be installed";
        } else {
            chromium_ = find_on_path({"chromium", "chromium-browser"});
            if (chromium_.empty())
                GTEST_SKIP() << "chromium is not installed (apt-get install chromium); the extension cannot be loaded";
        }
        store_.on_post([this](const SnapshotPtr& s) {
            std::lock_guard lock(log_mutex_);
            log_.push_back({Clock::now(), s});
        });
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
        extensions_.push_back(work_ / "extension");
    }

    void TearDown() override
    {
        browser_.reset();
        if (HasFailure() && !work_.empty()) {
            const std::string log = read_file(work_ / "browser.log");
            std::cout << "--- " << browser_name(kind()) << " output (last 4000 bytes) ---\n"
                      << (log.size() > 4000 ? log.substr(log.size() - 4000) : log) << "\n";
        }
        if (!work_.empty()) fs::remove_all(work_);
        receiver_.stop();
    }

    // The copy's manifest declares its content script for a site that is
    // never visited, as for a tab that loaded before the extension was
    // there: only the worker can give that page the script.
    void declare_content_script_nowhere()
    {
        const fs::path manifest = work_ / "extension" / "manifest.json";
        std::string text = read_file(manifest);
        auto at = text.find("\"content_scripts\"");
        ASSERT_NE(at, std::string::npos) << text;
        for (const std::string scheme : {"http", "https"}) {
            const std::string any = "\"" + scheme + "://*/*\"";
            at = text.find(any, at);
            ASSERT_NE(at, std::string::npos) << "the content script's patterns have moved:\n" << text;
            text.replace(at, any.size(), "\"" + scheme + "://declared.invalid/*\"");
        }
        std::ofstream(manifest, std::ios::binary | std::ios::trunc) << text;
    }

    // A second extension beside the connector, which switches it off and on
    // when the test opens the gate "toggle" (tests/extension/toggler).
    void load_toggler()
    {
        fs::copy(TOGGLER_DIR, work_ / "toggler", fs::copy_options::recursive);
        const fs::path script = work_ / "toggler" / "background.js";
        std::string text = read_file(script);
        const std::string placeholder = "http://127.0.0.1:0\"";
        const auto at = text.find(placeholder);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, placeholder.size(), pages_.origin() + "\"");
        std::ofstream(script, std::ios::binary | std::ios::trunc) << text;
        extensions_.push_back(work_ / "toggler");
    }

    void open(const std::string& target)
    {
        if (in_firefox()) {
            ASSERT_NO_FATAL_FAILURE(open_in_firefox(target));
            return;
        }
        std::string list;
        for (const auto& e : extensions_) list += (list.empty() ? "" : ",") + e.string();
        browser_ = std::make_unique<Browser>(
            std::vector<std::string>{
                chromium_,
                "--headless=new",
                "--no-sandbox",
                "--disable-gpu",
                "--disable-quic",
                "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                // A page opening a second tab is one of the cases under test.
                "--disable-popup-blocking",
                "--user-data-dir=" + (work_ / "profile").string(),
                "--load-extension=" + list,
                "--disable-extensions-except=" + list,
                pages_.url(target),
            },
            work_ / "browser.log");
    }

    // Firefox ESR with the extension force-installed by policy (firefox_install.h).
    void open_in_firefox(const std::string& target)
    {
        const auto program = kestrova::test::install_firefox(firefox_, work_ / "extension", work_, work_ / "profile",
                                                             firefox_prefs_);
        ASSERT_FALSE(program.empty()) << "Firefox could not be set up with the extension";
        browser_ = std::make_unique<Browser>(
            std::vector<std::string>{program.string(), "--headless", "--no-remote", "--profile",
                                     (work_ / "profile").string(), pages_.url(target)},
            work_ / "browser.log");
    }

    // Opens `target` and waits until its first patient, Ruth Brannock, is
    // held; `tab` gets the tab that posted it.
    void open_until_first_patient(const std::string& target, TabRef* tab)
    {
        open(target);
        const std::string path = target.substr(0, target.find('?'));
        const auto loaded = requested(path);
        ASSERT_TRUE(loaded) << browser_name(kind()) << " never asked for " << path;
        Clock::time_point held_at;
        const auto s = held_after(*loaded, [](const SnapshotPtr& s) { return contains(s->text, "Ruth BRANNOCK"); },
                                  &held_at);
        ASSERT_NE(s, nullptr) << "the first patient was never held";
        ASSERT_TRUE(s->tab.has_value());
        *tab = *s->tab;
    }

    // When the browser first asked for `path`, waiting for its start if need be.
    std::optional<Clock::time_point> requested(const std::string& path, std::chrono::seconds limit = EVENT_LIMIT)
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
                           Clock::time_point* held_at, Clock::duration limit = EVENT_LIMIT)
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

    // When the page says it fetched /mark/NAME: its own clock, in Unix
    // milliseconds in the query (at=...), since the request arrives later.
    std::optional<Clock::time_point> marked(const std::string& name, std::chrono::seconds limit)
    {
        if (!requested("/mark/" + name, limit)) return std::nullopt;
        const std::string query = pages_.first_request("/mark/" + name)->query;
        const auto unix_ms = std::stoll(query.substr(query.find("at=") + 3));
        return Clock::now() - (std::chrono::system_clock::now() -
                               std::chrono::system_clock::time_point(std::chrono::milliseconds(unix_ms)));
    }

    // Every post the receiver stored, in order, with the moment it did.
    struct Post {
        Clock::time_point at;
        SnapshotPtr entry;  // what the post's entry held once it was stored
    };
    std::size_t posts_so_far() const
    {
        std::lock_guard lock(log_mutex_);
        return log_.size();
    }
    // The posts for `tab` from the `from`th post on.
    std::vector<Post> posts_of(const TabRef& tab, std::size_t from) const
    {
        std::lock_guard lock(log_mutex_);
        std::vector<Post> out;
        for (std::size_t i = from; i < log_.size(); ++i)
            if (log_[i].entry->tab && *log_[i].entry->tab == tab) out.push_back(log_[i]);
        return out;
    }

    // The receiver's entry for one tab, if it holds one.
    SnapshotPtr entry_of(const TabRef& tab) const
    {
        for (const auto& s : store_.live(1e9))
            if (s->tab && *s->tab == tab) return s;
        return nullptr;
    }

    mutable std::mutex log_mutex_;
    std::vector<Post> log_;
    kestrova::snapshot_server::SnapshotStore store_;
    kestrova::snapshot_server::ExtensionChannel channel_{store_};
    kestrova::snapshot_server::SnapshotServer receiver_{store_, 0, &channel_};
    PageServer pages_{PAGES_DIR};
    std::string chromium_;
    std::string firefox_;
    std::string firefox_prefs_;  // more of the test profile's settings
    fs::path work_;
    std::vector<fs::path> extensions_;
    std::unique_ptr<Browser> browser_;
};

// The tests that run as they are in each browser.
class Extension : public ExtensionInBrowser, public ::testing::WithParamInterface<BrowserKind> {
protected:
    BrowserKind kind() const override { return GetParam(); }
};

// A page's own text, as opposed to a stand-in posted while its tab changes pages.
bool page_text(const SnapshotPtr& s) { return !s->changing; }

// ... as the page the user is looking at. A browser just started may give its
// window the focus a moment after the page's first read; the page then posts
// again as it gains the focus, once its one-second gap between posts is out.
bool focused_page_text(const SnapshotPtr& s) { return page_text(s) && s->focused; }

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

TEST_P(Extension, PatientPageIsHeldAndCaptured)
{
    open("/banner.html");
    const auto loaded = requested("/banner.html");
    ASSERT_TRUE(loaded) << browser_name(kind()) << " never asked for the page";
    Clock::time_point held_at;
    ASSERT_NE(held_after(*loaded, page_text, &held_at), nullptr) << "no snapshot of the page was held";
    std::cout << "[ extension ] page load -> snapshot held: " << ms_between(*loaded, held_at) << " ms\n";
    // Headless Chromium gives its one window the focus: document.hasFocus()
    // is true and the page is visible, as in a browser the user is looking at.
    const auto s = held_after(*loaded, focused_page_text, &held_at);
    ASSERT_NE(s, nullptr) << "the page was not held as the focused page";

    EXPECT_EQ(s->url, pages_.url("/banner.html"));
    EXPECT_EQ(s->title, "Brightside Practice");
    EXPECT_TRUE(contains(s->text, "Patient: Ruth BRANNOCK\nDate of birth: 04/09/1941")) << s->text;
    // It names its tab, so the tab's next post replaces it.
    ASSERT_TRUE(s->tab.has_value());
    EXPECT_GE(s->tab->tab, 0);
    EXPECT_GE(s->tab->window, 0);
    EXPECT_FALSE(s->tab->instance.empty());
    const auto ctx = capture(*s);
    EXPECT_EQ(ctx.name.toStdString(), "Ruth Brannock");
    EXPECT_EQ(ctx.dob.toStdString(), "04/09/1941");
    EXPECT_EQ(ctx.source.left(10).toStdString(), "extension/");
}

TEST_P(Extension, APageLoadedBeforeTheExtensionIsRead)
{
    // A browser runs a declared content script only in pages that load after
    // the extension is ready: a tab open before the install, or one that
    // loaded first as the browser started, is given it by the worker.
    ASSERT_NO_FATAL_FAILURE(declare_content_script_nowhere());
    open("/banner.html");
    const auto loaded = requested("/banner.html");
    ASSERT_TRUE(loaded) << browser_name(kind()) << " never asked for the page";
    Clock::time_point held_at;
    const auto s = held_after(*loaded, focused_page_text, &held_at);
    ASSERT_NE(s, nullptr) << "the page that had no declared content script was never read";
    EXPECT_EQ(capture(*s).name.toStdString(), "Ruth Brannock");
}

TEST_P(Extension, APageLoadedBeforeItsContentScriptWasThereIsReadOnTheNextPageToo)
{
    // The tab's next page loads with the worker already running, still
    // without the declared script: the worker gives it the script once its
    // load is complete.
    ASSERT_NO_FATAL_FAILURE(declare_content_script_nowhere());
    open("/plain.html?next=/banner.html");
    const auto loaded = requested("/plain.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    ASSERT_NE(held_after(*loaded, is_withheld, &held_at), nullptr) << "the first page was never read";
    pages_.open_gate("move");
    const auto next = requested("/banner.html");
    ASSERT_TRUE(next) << "the first page did not move on";
    const auto s = held_after(*next, [](const SnapshotPtr& s) { return contains(s->text, "Ruth BRANNOCK"); }, &held_at);
    ASSERT_NE(s, nullptr) << "the page the tab moved on to was never read";
}

TEST_P(Extension, SwitchedOffAndOnTheConnectorReadsTheOpenTabAgain)
{
    // The connector is switched off and on while the record stays open (as
    // by the user, by IT, or in effect by an update): the copy of its content
    // script in the page has lost its extension, and the connector must
    // reach the tab again with no load or navigation to prompt it.
    // Firefox lets one extension switch another off and on only for themes.
    if (in_firefox()) GTEST_SKIP() << "Firefox lets no extension switch another off and on";
    ASSERT_NO_FATAL_FAILURE(load_toggler());
    TabRef before;
    ASSERT_NO_FATAL_FAILURE(open_until_first_patient("/change.html", &before));
    Clock::time_point held_at;
    pages_.open_gate("toggle");
    ASSERT_TRUE(requested("/mark/toggled")) << "the connector was not switched off and on";
    // Started again, the connector names the browser's run afresh.
    const auto anew = [&before](const char* who) {
        return [&before, who](const SnapshotPtr& s) {
            return s->tab && s->tab->instance != before.instance && contains(s->text, who);
        };
    };
    ASSERT_NE(held_after(Clock::now(), anew("Ruth BRANNOCK"), &held_at), nullptr)
        << "the open tab was not read again once the connector was back";

    // The page's next patient comes through the connector as it is now; the
    // copy left in the page says nothing.
    pages_.open_gate("move");
    const auto next = held_after(Clock::now(), anew("Tomas OKAFOR"), &held_at);
    ASSERT_NE(next, nullptr) << "the change after the connector came back was not read";
    EXPECT_EQ(next->tab->tab, before.tab);
    const auto old = entry_of(before);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(contains(old->text, "Ruth BRANNOCK")) << old->text;
    EXPECT_EQ(capture(*kestrova::snapshot_server::current_snapshot(store_)).name.toStdString(), "Tomas Okafor");
}

TEST_P(Extension, PatientChangedInPlaceIsHeld)
{
    open("/change.html");
    const auto loaded = requested("/change.html");
    ASSERT_TRUE(loaded);
    Clock::time_point first_at;
    // Once the page has the focus, it swaps its banner without navigating.
    ASSERT_NE(held_after(*loaded,
                         [](const SnapshotPtr& s) { return focused_page_text(s) && contains(s->text, "Ruth BRANNOCK"); },
                         &first_at),
              nullptr);
    pages_.open_gate("move");
    const auto changed_at = marked("changed", EVENT_LIMIT);
    ASSERT_TRUE(changed_at) << "the page never changed its patient";
    const auto changed = *changed_at;
    Clock::time_point held_at;
    const auto s = held_after(changed, [](const SnapshotPtr& s) { return contains(s->text, "Tomas OKAFOR"); }, &held_at);
    ASSERT_NE(s, nullptr) << "the new patient was not held after the change";
    std::cout << "[ extension ] in-page patient change -> snapshot held: " << ms_between(changed, held_at) << " ms\n";

    EXPECT_FALSE(contains(s->text, "BRANNOCK"));
    EXPECT_EQ(store_.count(), 1u) << "the same page is one entry";
    EXPECT_TRUE(s->focused);
    const auto ctx = capture(*s);
    EXPECT_EQ(ctx.name.toStdString(), "Tomas Okafor");
    EXPECT_EQ(ctx.dob.toStdString(), "17/03/1988");
}

TEST_P(Extension, TheChannelOpensAgainWhenTheBackgroundStartsAgain)
{
    // Firefox runs the extension's background as an event page: it stops the
    // page once it has been idle a while, and starts it again for the next
    // event it listens to (a page's message, a navigation). The channel
    // closes with it, and must open again as it starts, for the press to
    // read the page afresh. The channel speaking every 20 s keeps the page
    // running at Firefox's own idle limit (30 s); a limit of one second,
    // set in this profile alone, has Firefox stop it between two.
    if (!in_firefox()) GTEST_SKIP() << "Chromium keeps running a worker whose WebSocket speaks";
    // The test waits for the stop itself.
    firefox_prefs_ = "user_pref(\"extensions.background.idle.timeout\", 1000);\n";
    open("/change.html");
    const auto loaded = requested("/change.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    ASSERT_NE(held_after(*loaded,
                         [](const SnapshotPtr& s) { return focused_page_text(s) && contains(s->text, "Ruth BRANNOCK"); },
                         &held_at),
              nullptr);
    ASSERT_TRUE(wait_until(Clock::now() + EVENT_LIMIT, [&] { return channel_.connected(); })) << "the channel never opened";
    ASSERT_TRUE(wait_until(Clock::now() + EVENT_LIMIT, [&] { return !channel_.connected(); }))
        << "Firefox never stopped the background";
    const auto stopped = Clock::now();
    pages_.open_gate("move");
    ASSERT_TRUE(marked("changed", EVENT_LIMIT)) << "the page never changed its patient";
    ASSERT_TRUE(wait_until(Clock::now() + EVENT_LIMIT, [&] { return channel_.connected(); }))
        << "the channel did not open again as the background started";
    std::cout << "[ extension ] background stopped -> channel open again: " << ms_between(stopped, Clock::now())
              << " ms\n";
    const auto fresh = channel_.read_now(std::chrono::milliseconds(EVENT_LIMIT));
    EXPECT_EQ(fresh.answered, 1u);
    ASSERT_EQ(fresh.reads.size(), 1u);
    EXPECT_TRUE(contains(fresh.reads.front()->text, "Tomas OKAFOR")) << fresh.reads.front()->text;
    EXPECT_FALSE(contains(fresh.reads.front()->text, "BRANNOCK"));
}

TEST_P(Extension, PageThatIsNotClinicalSendsNoneOfItself)
{
    // The inbox page stays open until its stand-in is held, then the same tab
    // opens a patient page: the extension was running throughout, and of the
    // inbox only the withheld stand-in reached the receiver.
    open("/plain.html?next=/banner.html");
    const auto loaded = requested("/plain.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    const auto first = held_after(*loaded, page_text, &held_at);
    ASSERT_NE(first, nullptr) << "the inbox page posted nothing";
    EXPECT_TRUE(is_withheld(first)) << first->url << "\n" << first->title << "\n" << first->text;
    const auto withheld = held_after(*loaded, focused_page_text, &held_at);
    ASSERT_NE(withheld, nullptr) << "the inbox page was not posted as the focused page";
    EXPECT_TRUE(is_withheld(withheld)) << withheld->url << "\n" << withheld->title << "\n" << withheld->text;

    // Watched until the tab has moved on: one entry, the tab's, all along.
    pages_.open_gate("move");
    SnapshotPtr leaked;
    std::size_t most = 0;
    const bool moved = wait_until(Clock::now() + EVENT_LIMIT, [&] {
        if (const auto s = store_.freshest(1e9); s && shows_inbox(s)) leaked = s;
        most = std::max(most, store_.count());
        return pages_.first_request("/banner.html").has_value();
    });
    ASSERT_TRUE(moved) << "the inbox page did not move on";
    ASSERT_EQ(leaked, nullptr) << leaked->url << "\n" << leaked->title << "\n" << leaked->text;
    EXPECT_EQ(most, 1u) << "the inbox page was posted beside its stand-in";

    const auto s = held_after(*requested("/banner.html"),
                              [](const SnapshotPtr& s) { return page_text(s) && !is_withheld(s); }, &held_at);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->url, pages_.url("/banner.html"));
    // One entry, the tab's: the patient page replaced the stand-in, and the
    // inbox left no entry of its own.
    EXPECT_EQ(store_.count(), 1u);
}

TEST_P(Extension, PatientIsNotOfferedOnceTheTabMovesToAPageNotShared)
{
    // A patient's record, then, in the same tab, the inbox: the hotkey must
    // not offer the patient while the inbox is on screen.
    open("/banner.html?next=/plain.html");
    const auto loaded = requested("/banner.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    const auto patient = held_after(
        *loaded, [](const SnapshotPtr& s) { return focused_page_text(s) && contains(s->text, "Ruth BRANNOCK"); },
        &held_at);
    ASSERT_NE(patient, nullptr);
    ASSERT_EQ(capture(*kestrova::snapshot_server::current_snapshot(store_)).name.toStdString(), "Ruth Brannock");

    pages_.open_gate("move");
    const auto moved = requested("/plain.html");
    ASSERT_TRUE(moved) << "the patient page did not move on";
    // The inbox's first post may come before its window has the focus; it
    // posts again once it has.
    ASSERT_NE(held_after(*moved, [](const SnapshotPtr& s) { return is_withheld(s) && s->focused; }, &held_at), nullptr)
        << "the patient page's snapshot still ranks first with the inbox open";
    const auto current = kestrova::snapshot_server::current_snapshot(store_);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(is_withheld(current));
    EXPECT_TRUE(current->focused);
    EXPECT_EQ(capture(*current).name.toStdString(), "");
}

TEST_P(Extension, WebPageCannotPostToTheReceiver)
{
    open("/hostile.html?port=" + std::to_string(receiver_.port()));
    std::optional<PageServer::Request> done;
    ASSERT_TRUE(wait_until(Clock::now() + EVENT_LIMIT, [&] {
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
    const auto s = held_after(Clock::now(), page_text, &held_at);
    ASSERT_NE(s, nullptr) << "the extension posted nothing for the page";
    EXPECT_TRUE(is_withheld(s)) << s->url << "\n" << s->text;
    EXPECT_EQ(store_.count(), 1u);
}

TEST_P(Extension, LongPageIsCutToFitRatherThanRefused)
{
    open("/long.html");
    const auto loaded = requested("/long.html");
    ASSERT_TRUE(loaded);
    Clock::time_point held_at;
    const auto s = held_after(*loaded, page_text, &held_at);
    ASSERT_NE(s, nullptr) << "the long page was not held (refused as too large?)";
    std::cout << "[ extension ] long page load -> snapshot held: " << ms_between(*loaded, held_at) << " ms, "
              << s->text.size() << " bytes of text\n";
    EXPECT_LT(s->text.size(), kestrova::snapshot_server::MAX_BODY);
    // Cut to fit, not to some much smaller size.
    EXPECT_GT(s->text.size(), kestrova::snapshot_server::MAX_BODY * 9 / 10);
    EXPECT_TRUE(contains(s->text, "Patient: Ruth BRANNOCK")) << s->text.substr(0, 200);
    EXPECT_EQ(capture(*s).name.toStdString(), "Ruth Brannock");
}

// ------------------------------------------------------------ reading pages

// Whether `parts` occur in `text`, in this order.
bool in_order(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t from = 0;
    for (const auto& part : parts) {
        from = text.find(part, from);
        if (from == std::string::npos) return false;
        from += part.size();
    }
    return true;
}

std::string percent_decoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A page whose record is where innerText alone does not reach it, or that
// keeps an old record out of sight. In `parts` and `absent`, {origin} stands
// for the page server's address and {other} for its second name.
struct ReadCase {
    const char* name;
    const char* target;
    std::vector<std::string> parts;   // in the text, in this order
    std::vector<std::string> absent;  // in no post from the page
    const char* patient;              // as the program reads the text
    const char* dob;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PageReading : public ExtensionInBrowser,
                    public ::testing::WithParamInterface<std::tuple<BrowserKind, ReadCase>> {
protected:
    BrowserKind kind() const override { return std::get<0>(GetParam()); }

    std::string expanded(std::string s) const
    {
        for (const auto& [key, value] : {std::pair{std::string("{origin}"), pages_.origin()},
                                         std::pair{std::string("{other}"), pages_.other_origin()}})
            for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
                s.replace(at, key.size(), value);
        return s;
    }
};

TEST_P(PageReading, RecordIsReadAsShown)
{
    const ReadCase& c = std::get<1>(GetParam());
    std::vector<std::string> parts;
    for (const auto& p : c.parts) parts.push_back(expanded(p));
    open(c.target);
    const std::string target(c.target);
    const auto loaded = requested(target.substr(0, target.find('?')));
    ASSERT_TRUE(loaded) << browser_name(kind()) << " never asked for the page";

    // Every post from the page is looked at while waiting: none may carry
    // what is out of sight.
    SnapshotPtr leaked;
    Clock::time_point held_at;
    const auto s = held_after(
        *loaded,
        [&](const SnapshotPtr& s) {
            if (!page_text(s)) return false;
            for (const auto& a : c.absent)
                if (contains(s->text, a)) leaked = s;
            return in_order(s->text, parts);
        },
        &held_at);
    const auto last = store_.freshest(1e9);
    ASSERT_NE(s, nullptr) << "the page was not read as expected; last held:\n" << (last ? last->text : "(nothing)");
    std::cout << "[ extension ] " << c.name << ": page load -> text held: " << ms_between(*loaded, held_at) << " ms\n";
    EXPECT_EQ(leaked, nullptr) << "posted although out of sight:\n" << leaked->text;
    for (const auto& a : c.absent) EXPECT_FALSE(contains(s->text, a)) << s->text;
    const auto ctx = capture(*s);
    EXPECT_EQ(ctx.name.toStdString(), c.patient) << s->text;
    EXPECT_EQ(ctx.dob.toStdString(), c.dob) << s->text;
}

const std::string RUTH = "Patient: Ruth BRANNOCK\nDate of birth: 04/09/1941";

INSTANTIATE_TEST_SUITE_P(
    Pages, PageReading,
    ::testing::Combine(ALL_BROWSERS, ::testing::Values(
        // The record frame comes from the page's own origin; the clinic list
        // frame, from the other one, is created after it but stands before
        // it, and comes first.
        ReadCase{"RecordInSameOriginFrame", "/frames.html",
                 {"Brightside Medical Centre\n[frame {other}]\nClinic list", "[frame {origin}]\n" + RUTH},
                 {},
                 "Ruth Brannock",
                 "04/09/1941"},
        ReadCase{"RecordInCrossOriginFrame", "/frames.html?cross",
                 {"Brightside Medical Centre\n[frame {origin}]\nClinic list", "[frame {other}]\n" + RUTH},
                 {},
                 "Ruth Brannock",
                 "04/09/1941"},
        ReadCase{"RecordInFrameset", "/frameset.html",
                 {"[frame {origin}]\nClinic list", "[frame {origin}]\n" + RUTH},
                 {},
                 "Ruth Brannock",
                 "04/09/1941"},
        ReadCase{"BannerInOpenShadowRoot", "/shadow.html?mode=open",
                 {"Brightside Medical Centre\n" + RUTH + "\nConsultation notes"},
                 {},
                 "Ruth Brannock",
                 "04/09/1941"},
        ReadCase{"BannerInClosedShadowRoot", "/shadow.html?mode=closed",
                 {"Brightside Medical Centre\n" + RUTH + "\nConsultation notes"},
                 {},
                 "Ruth Brannock",
                 "04/09/1941"},
        ReadCase{"NameOnCanvasAndDateInLabelledBadge", "/canvas.html",
                 {"Brightside Medical Centre\n" + RUTH},
                 {},
                 "Ruth Brannock",
                 "04/09/1941"},
        // Values beside their labels, each label once; never a password.
        ReadCase{"FormFields", "/form.html",
                 {"Surname: BRANNOCK\nGiven names: Ruth\nDate of birth: 04/09/1941\nNHI\nPIN"},
                 {"hunter2", "Surname\n", "Given names\n", "Date of birth\n"},
                 "Ruth Brannock",
                 "04/09/1941"},
        // The record shown before, kept in the page out of sight; the end of
        // the page, merely scrolled out of view, is read.
        ReadCase{"PreviousRecordParkedOffThePage", "/parked.html?how=offscreen",
                 {"Patient: Tomas OKAFOR\nDate of birth: 17/03/1988", "End of record"},
                 {"BRANNOCK", "04/09/1941"},
                 "Tomas Okafor",
                 "17/03/1988"},
        ReadCase{"PreviousRecordInBoxOfHeightZero", "/parked.html?how=height0",
                 {"Patient: Tomas OKAFOR\nDate of birth: 17/03/1988", "End of record"},
                 {"BRANNOCK", "04/09/1941"},
                 "Tomas Okafor",
                 "17/03/1988"},
        // Lines alike (same tag and class) are read in runs: the faded ones
        // among them must still be left out.
        ReadCase{"PreviousRecordFadedAmongAlikeLines", "/parked.html?how=faded",
                 {"Patient: Tomas OKAFOR\nDate of birth: 17/03/1988\nNHI: ZZZ0042", "End of record"},
                 {"BRANNOCK", "04/09/1941"},
                 "Tomas Okafor",
                 "17/03/1988"})),
    [](const ::testing::TestParamInfo<PageReading::ParamType>& info) {
        return browser_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST_P(Extension, PlainPageIsLaidOutAsInnerTextLaysItOut)
{
    // The program reads "Label: value" and banner lines: on a page with
    // nothing hidden, framed or shadowed, the text is what innerText gives.
    open("/layout.html");
    const auto loaded = requested("/layout.html");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(requested("/mark/innertext")) << "the page never reported its innerText";
    std::string expected = percent_decoded(pages_.first_request("/mark/innertext")->query);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    Clock::time_point held_at;
    const auto s = held_after(*loaded, page_text, &held_at);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text, expected);
}

// ------------------------------------------------------------- moving on

// A tab moving from one patient to the next, in the ways switch.html does.
struct MoveCase {
    const char* name;
    const char* how;
    bool shows_loading;  // a "Loading..." state between the two records
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class TabMovesOn : public ExtensionInBrowser,
                   public ::testing::WithParamInterface<std::tuple<BrowserKind, MoveCase>> {
protected:
    BrowserKind kind() const override { return std::get<0>(GetParam()); }
};

TEST_P(TabMovesOn, PatientBeforeIsNeverHeldForTheTab)
{
    const MoveCase& c = std::get<1>(GetParam());
    TabRef tab;
    ASSERT_NO_FATAL_FAILURE(open_until_first_patient(std::string("/switch.html?how=") + c.how, &tab));

    const std::size_t before_move = posts_so_far();
    pages_.open_gate("move");
    const auto switched = marked("switched", EVENT_LIMIT);
    ASSERT_TRUE(switched) << "the page never moved on";
    // Every post for the tab from the move on, as the receiver stored them,
    // until a second after the next patient is held. A post of the patient
    // before that was on its way at the move may still land; once anything
    // else has, the patient before never comes back.
    std::vector<Post> states;
    std::optional<Clock::time_point> next_at;
    wait_until(*switched + EVENT_LIMIT, [&] {
        states = posts_of(tab, before_move);
        const auto is = [&](auto test) {
            return std::find_if(states.begin(), states.end(), [&](const Post& p) { return test(p.entry); });
        };
        // The loading state has been held: the page may now draw the next record.
        if (c.shows_loading && is(is_withheld) != states.end()) pages_.open_gate("show");
        if (const auto next = is([](const SnapshotPtr& s) { return contains(s->text, "Tomas OKAFOR"); });
            next != states.end())
            next_at = next->at;
        return next_at && Clock::now() > *next_at + 1s;
    });
    ASSERT_TRUE(next_at) << "the next patient was never held for the tab";
    const auto first_after = std::find_if(states.begin(), states.end(),
                                          [](const Post& p) { return !contains(p.entry->text, "BRANNOCK"); });
    ASSERT_NE(first_after, states.end());
    std::cout << "[ extension ] " << c.name << ": switch -> stand-in or next patient held: "
              << ms_between(*switched, first_after->at) << " ms\n";
    std::cout << "[ extension ] " << c.name << ": switch -> next patient held: " << ms_between(*switched, *next_at)
              << " ms\n";
    EXPECT_TRUE(first_after->entry->changing || contains(first_after->entry->text, "Tomas OKAFOR"))
        << "just after the switch the tab's entry was:\n" << first_after->entry->text;
    for (auto it = first_after; it != states.end(); ++it)
        EXPECT_FALSE(contains(it->entry->text, "BRANNOCK")) << "the patient before was held again after the switch";
    if (c.shows_loading) {
        EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const Post& p) { return is_withheld(p.entry); }))
            << "the loading state was not posted as a page not shared";
    }
    const SnapshotPtr next = entry_of(tab);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->changing);
    EXPECT_EQ(capture(*next).name.toStdString(), "Tomas Okafor");
    const auto current = kestrova::snapshot_server::current_snapshot(store_);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(capture(*current).name.toStdString(), "Tomas Okafor");
    EXPECT_EQ(store_.count(), 1u) << "one tab, one entry";
}

INSTANTIATE_TEST_SUITE_P(Moves, TabMovesOn,
                         ::testing::Combine(ALL_BROWSERS, ::testing::Values(MoveCase{"HistoryPushState", "push", false},
                                                                            MoveCase{"LinkToFragment", "hash", false},
                                                                            MoveCase{"PushStateThenLoading", "loading", true},
                                                                            MoveCase{"LinkToAnotherPage", "link", false})),
                         [](const ::testing::TestParamInfo<TabMovesOn::ParamType>& info) {
                             return browser_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(Extension, SecondTabTakesOverAndTheFirstIsNoLongerFocused)
{
    // The next patient opens in a new tab; the first stays open behind it.
    TabRef first_tab;
    ASSERT_NO_FATAL_FAILURE(open_until_first_patient("/switch.html?how=tab", &first_tab));
    Clock::time_point held_at;
    pages_.open_gate("move");
    const auto switched = marked("switched", EVENT_LIMIT);
    ASSERT_TRUE(switched) << "the page never opened the second tab";

    // Its first post may come before the new tab has the focus.
    const auto second = held_after(
        *switched, [](const SnapshotPtr& s) { return s->focused && contains(s->text, "Tomas OKAFOR"); }, &held_at);
    ASSERT_NE(second, nullptr) << "the second tab's patient never became the freshest";
    ASSERT_TRUE(second->tab.has_value());
    EXPECT_NE(second->tab->tab, first_tab.tab);
    EXPECT_EQ(second->tab->instance, first_tab.instance);
    EXPECT_TRUE(second->focused);

    SnapshotPtr behind;
    ASSERT_TRUE(wait_until(Clock::now() + EVENT_LIMIT, [&] {
        behind = entry_of(first_tab);
        return behind && !behind->focused;
    })) << "the first tab still counts as focused";
    EXPECT_TRUE(contains(behind->text, "Ruth BRANNOCK")) << behind->text;
    EXPECT_EQ(store_.count(), 2u);
    EXPECT_EQ(capture(*kestrova::snapshot_server::current_snapshot(store_)).name.toStdString(), "Tomas Okafor");
}

INSTANTIATE_TEST_SUITE_P(Browsers, Extension, ALL_BROWSERS,
                         [](const ::testing::TestParamInfo<BrowserKind>& info) { return browser_name(info.param); });

}  // namespace
