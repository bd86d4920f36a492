/*
 * Runs a real SnapshotServer on loopback and checks both what a client receives and what reaches
 * the store, since a refused post must leave no trace. Servers are given port 0, so the system
 * picks a free port; requests read it back through server.port() after start(), because the Host
 * header has to name it. The store runs on a FakeClock, but request time-outs pass in real time,
 * so the time-out and limit tests really wait. http() returns a parsed reply, while raw_exchange()
 * also tells whether the server closed the connection, which matters where no answer is expected.
 */
#include "fake_clock.h"
#include "http_client.h"
#include "snapshot_server/snapshot_server.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrova;
using kestrova::test::FakeClock;
using kestrova::test::http;
using kestrova::test::raw_exchange;

namespace {

// The order of the members matters: the server uses the store and the store uses the clock, so
// each is built after what it needs and destroyed before it. Every test gets a new fixture and
// thus an empty store.
struct ServerTest : ::testing::Test {
    FakeClock clock;
    snapshot_server::SnapshotStore store{clock};
    snapshot_server::SnapshotServer server{store, 0};

    // A fatal failure here skips the test body, so no test talks to a server that isn't listening.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }

    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

    // Each extra header must end in CR LF itself, since only the blank line is added after them.
    // The length is the body's size in bytes, so a body with multi-byte characters is announced
    // correctly.
    std::string post(const std::string& body, const std::string& extra_headers = "")
    {
        return "POST /snapshot HTTP/1.0\r\nHost: " + host() + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
    }
};

const std::string GOOD = R"({"kind":"kestrova-snapshot","text":"Patient: Ruth Brannock","url":"u","title":"t","focused":true})";

TEST_F(ServerTest, ProtocolTable)
{
    struct Row {
        const char* what;
        std::string request;
        int status;
        std::string body;
        bool stored;
    };
    const std::string h = "Host: " + host() + "\r\n";
    // A length that is missing, zero, negative or too big gets 413, even one of twenty digits that
    // overflows 64 bits; one that isn't a whole number gets 400. The over-limit row never sends
    // its body, so the server has to refuse on the header alone. The last row has no Host line and
    // still gets 400, not 403: a head that can't be parsed is refused before its sender is judged.
    const std::vector<Row> rows = {
        {"ping", "GET /ping HTTP/1.0\r\n" + h + "\r\n", 200, "kestrova", false},
        {"ping over HTTP/1.1", "GET /ping HTTP/1.1\r\n" + h + "\r\n", 200, "kestrova", false},
        {"ping with query", "GET /ping?x=1 HTTP/1.0\r\n" + h + "\r\n", 404, "not found", false},
        {"other GET", "GET /snapshot HTTP/1.0\r\n" + h + "\r\n", 404, "not found", false},
        {"POST elsewhere", "POST /other HTTP/1.0\r\n" + h + "Content-Length: 5\r\n\r\nhello", 404, "not found", false},
        {"no length", "POST /snapshot HTTP/1.0\r\n" + h + "\r\n", 413, "too large", false},
        {"length 0", "POST /snapshot HTTP/1.0\r\n" + h + "Content-Length: 0\r\n\r\n", 413, "too large", false},
        {"length below 0", "POST /snapshot HTTP/1.0\r\n" + h + "Content-Length: -5\r\n\r\n", 413, "too large", false},
        {"length over limit, body never sent",
         "POST /snapshot HTTP/1.0\r\n" + h + "Content-Length: 200001\r\n\r\n", 413, "too large", false},
        {"length huge", "POST /snapshot HTTP/1.0\r\n" + h + "Content-Length: 99999999999999999999\r\n\r\n", 413,
         "too large", false},
        {"length not whole", "POST /snapshot HTTP/1.0\r\n" + h + "Content-Length: 12.0\r\n\r\n", 400, "bad request", false},
        {"length letters", "POST /snapshot HTTP/1.0\r\n" + h + "Content-Length: abc\r\n\r\n", 400, "bad request", false},
        {"not JSON", post("{nope"), 400, "bad request", false},
        {"bad UTF-8", post("{\"kind\":\"kestrova-snapshot\",\"text\":\"\xC3\x28\"}"), 400, "bad request", false},
        {"array", post("[1,2]"), 400, "bad request", false},
        {"wrong kind", post(R"({"kind":"other","text":"x"})"), 400, "bad kind", false},
        {"no kind", post(R"({"text":"x"})"), 400, "bad kind", false},
        {"blank text", post("{\"kind\":\"kestrova-snapshot\",\"text\":\" \\n\\t \\u00a0\"}"), 400, "empty", false},
        {"no text", post(R"({"kind":"kestrova-snapshot"})"), 400, "empty", false},
        {"good", post(GOOD), 200, "ok", true},
        {"malformed request line", "GET\r\n\r\n", 400, "bad request", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = store.count();
        const auto reply = http(server.port(), row.request);
        EXPECT_EQ(reply.status(), row.status) << reply.raw;
        EXPECT_EQ(reply.body, row.body);
        // This sees only new entries. Posts with the same url share one, so a further row that
        // should be stored needs a url of its own or the count won't rise.
        EXPECT_EQ(store.count() > before, row.stored);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
    }
}

TEST_F(ServerTest, PingHasTheHeadersInOrder)
{
    const auto reply = http(server.port(), "GET /ping HTTP/1.0\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(reply.status_line, "HTTP/1.0 200 OK");
    // The exact count also catches an extra header, which the checks by index below would miss.
    ASSERT_EQ(reply.headers.size(), 5u) << reply.raw;
    EXPECT_EQ(reply.headers[0].first, "Server");
    // rfind with position 0 looks only at the start, so the value may go on after the version.
    EXPECT_EQ(reply.headers[0].second.rfind("Kestrova/2.0", 0), 0u);
    EXPECT_EQ(reply.headers[1].first, "Date");
    EXPECT_EQ(reply.headers[2], (std::pair<std::string, std::string>{"Content-Type", "text/plain; charset=utf-8"}));
    EXPECT_EQ(reply.headers[3], (std::pair<std::string, std::string>{"Content-Length", "8"}));
    EXPECT_EQ(reply.headers[4], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
}

TEST_F(ServerTest, OtherMethodsGet501WithoutCors)
{
    for (const char* method : {"OPTIONS", "HEAD", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        // The web Origin would earn a POST 403, as SenderChecks shows; the 501 here means that the
        // method is judged first. Without the CORS header a browser takes the OPTIONS answer as a
        // failed preflight and doesn't send the page's real request.
        const auto reply = http(server.port(), std::string(method) + " /snapshot HTTP/1.0\r\nHost: " + host() +
                                                   "\r\nOrigin: https://evil.example\r\n\r\n");
        EXPECT_EQ(reply.status_line, "HTTP/1.0 501 Not Implemented");
        EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin"));
    }
}

TEST_F(ServerTest, StoredSnapshotCarriesThePostedFields)
{
    ASSERT_EQ(http(server.port(), post(GOOD)).body, "ok");
    const auto s = snapshot_server::current_snapshot(store);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->url, "u");
    EXPECT_EQ(s->title, "t");
    EXPECT_EQ(s->text, "Patient: Ruth Brannock");
    EXPECT_TRUE(s->focused);
}

// Web pages can post to loopback without a preflight and can rebind DNS; only
// extension origins and origin-less local programs on a loopback Host may post.
TEST_F(ServerTest, SenderChecks)
{
    struct Row {
        const char* what;
        std::string headers;  // without Host unless given
        // False for rows that bring their own Host line or test its absence, so that no request
        // carries two.
        bool with_host;
        int status;
    };
    const std::vector<Row> rows = {
        {"web origin", "Origin: https://evil.example\r\n", true, 403},
        {"null origin", "Origin: null\r\n", true, 403},
        {"bare extension scheme", "Origin: chrome-extension://\r\n", true, 403},
        {"chrome extension", "Origin: chrome-extension://abcdefghijklmnop\r\n", true, 200},
        {"firefox extension", "Origin: moz-extension://1234-5678\r\n", true, 200},
        {"safari extension", "Origin: safari-web-extension://ABC\r\n", true, 200},
        {"no origin", "", true, 200},
        {"rebound host", "Host: patients.evil.example:" + std::to_string(server.port()) + "\r\n", false, 403},
        {"localhost host", "Host: localhost:" + std::to_string(server.port()) + "\r\n", false, 200},
        {"host with other port", "Host: 127.0.0.1:1\r\n", false, 403},
        {"host without port", "Host: 127.0.0.1\r\n", false, 403},
        {"no host", "", false, 403},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = store.count();
        clock.advance(1);
        // The row's name serves as the url, so a post wrongly accepted would make a new entry and
        // raise the count checked below. It goes into the JSON unescaped and therefore can't
        // contain quotes or backslashes.
        const std::string body = R"({"kind":"kestrova-snapshot","text":"x","url":")" + std::string(row.what) + "\"}";
        std::string req = "POST /snapshot HTTP/1.0\r\n";
        if (row.with_host) req += "Host: " + host() + "\r\n";
        req += row.headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        const auto reply = http(server.port(), req);
        EXPECT_EQ(reply.status(), row.status) << reply.raw;
        if (row.status == 403) {
            EXPECT_EQ(reply.body, "forbidden");
            EXPECT_EQ(store.count(), before);
        }
        // The same rule holds for a ping.
        std::string ping = "GET /ping HTTP/1.0\r\n";
        if (row.with_host) ping += "Host: " + host() + "\r\n";
        EXPECT_EQ(http(server.port(), ping + row.headers + "\r\n").status(), row.status == 403 ? 403 : 200);
    }
}

// Hostile or broken clients: each request gets a clear 4xx or a closed
// connection, nothing is stored, and the receiver goes on answering.
TEST_F(ServerTest, MalformedRequestsGetAClearAnswerAndStoreNothing)
{
    const std::string host_line = "Host: " + host() + "\r\n";
    const std::string good = GOOD;
    // Kind and text are right and the brackets balance, so only the depth of the extra member can
    // get this body refused.
    std::string nested = R"({"kind":"kestrova-snapshot","text":"x","deep":)";
    nested += std::string(10000, '[') + std::string(10000, ']') + "}";
    // The row with two Content-Length headers sends a whole, valid body that fits the first of
    // them. It would be stored if the server simply took the first value, as field() does, so the
    // disagreement itself has to be refused. The NUL is added as a one-character std::string
    // because inside a literal it would end the text.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"line feeds only, bad body", "POST /snapshot HTTP/1.0\nHost: " + host() + "\nContent-Length: 5\n\n{bad}"},
        {"a header without a colon", "POST /snapshot HTTP/1.0\r\n" + host_line + "NoColonHere\r\nContent-Length: " +
                                         std::to_string(good.size()) + "\r\n\r\n" + good},
        {"two Content-Length headers", "POST /snapshot HTTP/1.0\r\n" + host_line + "Content-Length: " +
                                           std::to_string(good.size()) + "\r\nContent-Length: 3\r\n\r\n" + good},
        {"a Content-Length of twenty digits",
         "POST /snapshot HTTP/1.0\r\n" + host_line + "Content-Length: 99999999999999999999\r\n\r\n" + good},
        {"a NUL in a header", "POST /snapshot HTTP/1.0\r\n" + host_line + "X-A: a" + std::string(1, '\0') +
                                  "b\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good},
        {"a header block over 8 KB", "POST /snapshot HTTP/1.0\r\n" + host_line + "X-Pad: " + std::string(9000, 'a') +
                                         "\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good},
        {"JSON nested 10,000 deep", "POST /snapshot HTTP/1.0\r\n" + host_line + "Content-Length: " +
                                        std::to_string(nested.size()) + "\r\n\r\n" + nested},
        {"invalid UTF-8", "POST /snapshot HTTP/1.0\r\n" + host_line + "Content-Length: 48\r\n\r\n" +
                              std::string(R"({"kind":"kestrova-snapshot","text":"a)") + "\xC3\x28\xFF\xFE" + "\"}"},
    };
    for (const auto& [what, request] : rows) {
        SCOPED_TRACE(what);
        bool closed = false;
        // With half_close the client ends its sending side, so a server still waiting for bytes
        // sees the end of the input and needn't run into its time-out.
        const std::string raw =
            test::raw_exchange(server.port(), request, /*half_close=*/true, std::chrono::seconds(5), &closed);
        if (!raw.empty()) {
            const auto reply = test::parse_reply(raw);
            EXPECT_GE(reply.status(), 400) << raw.substr(0, 200);
            EXPECT_LT(reply.status(), 500) << raw.substr(0, 200);
        } else {
            // No answer is acceptable only if the connection was closed. A server that closes with
            // input still unread can cause a TCP reset, and the client may then lose a reply that
            // was already sent.
            EXPECT_TRUE(closed);
        }
        // Compared with zero, not with a count taken before the row, so an entry left by any
        // earlier row shows as well.
        EXPECT_EQ(store.count(), 0u);
        EXPECT_EQ(http(server.port(), "GET /ping HTTP/1.0\r\n" + host_line + "\r\n").status(), 200);
    }
}

TEST_F(ServerTest, OversizedHeaderBlockIsRefused)
{
    const std::string req = "GET /ping HTTP/1.0\r\nHost: " + host() + "\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n";
    // A head that is too long has its own status, 431; 413 is for the announced length of a body.
    EXPECT_EQ(http(server.port(), req).status(), 431);
}

TEST_F(ServerTest, BodyCutShortBySenderIsBadRequestAndStoresNothing)
{
    const std::string body = GOOD;
    // Announces 50 bytes more than it sends. What arrives is a complete, valid snapshot, so a
    // server that parsed whatever it had would store it; the short count alone must lead to the
    // refusal.
    const std::string req = "POST /snapshot HTTP/1.0\r\nHost: " + host() + "\r\nContent-Length: " +
                            std::to_string(body.size() + 50) + "\r\n\r\n" + body;
    const auto reply = http(server.port(), req, /*half_close=*/true);
    EXPECT_EQ(reply.status(), 400);
    EXPECT_EQ(reply.body, "bad request");
    EXPECT_EQ(store.count(), 0u);
}

TEST(ServerTimeout, SlowSenderIsCutOffWhileOthersAreServed)
{
    FakeClock clock;
    snapshot_server::SnapshotStore store(clock);
    snapshot_server::SnapshotServer server(store, 0);
    // Short, so that the test is quick, yet in real time: the fake clock isn't moved here and the
    // connection is still cut.
    server.set_request_timeout(std::chrono::milliseconds(400));
    ASSERT_TRUE(server.start());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";

    bool slow_closed = false;
    std::string slow_reply;
    // Both results are written on this thread and read only after join(), so they need no lock.
    std::thread slow([&] {
        // Announces a body and never sends it.
        slow_reply = raw_exchange(server.port(), "POST /snapshot HTTP/1.0\r\n" + host + "Content-Length: 100\r\n\r\n{",
                                  false, std::chrono::seconds(5), &slow_closed);
    });
    // These run beside the slow request; each must get its answer although that one is still owed
    // 99 bytes.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(http(server.port(), "GET /ping HTTP/1.0\r\n" + host + "\r\n").body, "kestrova");
    slow.join();
    EXPECT_TRUE(slow_closed);
    EXPECT_EQ(slow_reply, "");  // closed without an answer
    EXPECT_EQ(store.count(), 0u);
}

TEST(ServerLimits, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    namespace net = boost::asio;
    FakeClock clock;
    snapshot_server::SnapshotStore store(clock);
    snapshot_server::SnapshotServer server(store, 0);
    // Much longer than the test should take, so that no idle connection times out and frees a slot
    // before the extra client has been turned away.
    server.set_request_timeout(std::chrono::seconds(20));
    ASSERT_TRUE(server.start());

    net::io_context ioc;
    std::vector<net::ip::tcp::socket> idle;
    // Each connection takes a slot without sending a byte: the limit counts open connections, not
    // requests. The vector keeps the sockets open, and the io_context is declared first because it
    // must outlive them.
    for (std::size_t i = 0; i < snapshot_server::MAX_CONNECTIONS; ++i) {
        idle.emplace_back(ioc);
        idle.back().connect({net::ip::make_address("127.0.0.1"), server.port()});
    }
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = raw_exchange(server.port(), "GET /ping HTTP/1.0\r\nHost: 127.0.0.1:" +
                                                              std::to_string(server.port()) + "\r\n\r\n",
                                           false, std::chrono::seconds(5), &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply, "");
    // Well short of the 20-second time-out, so the close came from the limit and not from a slot
    // that expired.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // One slot freed: served again.
    idle.front().close();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    std::string body;
    // The server learns of the closed socket only a little later, so the first tries may still be
    // turned away. Up to 50 tries with pauses of 20 ms allow it about a second.
    for (int attempt = 0; attempt < 50 && body != "kestrova"; ++attempt) {
        body = http(server.port(), "GET /ping HTTP/1.0\r\n" + host + "\r\n").body;
        if (body != "kestrova") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(body, "kestrova");
    // stop() cuts the idle connections and returns without waiting out their time-out.
    const auto stop_start = std::chrono::steady_clock::now();
    server.stop();
    // The other idle connections are still open here. Waiting for them to time out could take
    // close to 20 seconds, so staying under 10 shows that they were cut.
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(10));
}

TEST(ServerStart, BusyPortGivesTheBusyText)
{
    FakeClock clock;
    snapshot_server::SnapshotStore store(clock);
    snapshot_server::SnapshotServer first(store, 0);
    ASSERT_TRUE(first.start());
    // Given the port the first server really got, which is known only once that one has started.
    snapshot_server::SnapshotServer second(store, first.port());
    EXPECT_FALSE(second.start());
    const std::string prefix = "port " + std::to_string(first.port()) + " is busy (";
    EXPECT_EQ(second.error().rfind(prefix, 0), 0u) << second.error();
    const std::string suffix = "). Is another copy of Kestrova Cloud already running?";
    // The part in brackets is left unchecked but must not be empty, hence greater and not equal.
    // The check also has to come before the substr below, whose unsigned subtraction would wrap
    // round on a shorter text.
    ASSERT_GT(second.error().size(), prefix.size() + suffix.size());
    EXPECT_EQ(second.error().substr(second.error().size() - suffix.size()), suffix);
}

TEST(ServerStart, StopThenStartAgain)
{
    FakeClock clock;
    snapshot_server::SnapshotStore store(clock);
    snapshot_server::SnapshotServer server(store, 0);
    // Reads the port at each call, so the same helper serves before the stop, after it and after
    // the restart.
    const auto ping = [&] {
        return http(server.port(), "GET /ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
    };
    ASSERT_TRUE(server.start());
    EXPECT_EQ(ping().status(), 200);
    server.stop();
    server.stop();  // harmless twice
    EXPECT_FALSE(server.running());
    // port() still gives the old number after stop(), so this tries the same address and fails at
    // the connection, which http() reports by throwing.
    EXPECT_THROW(ping(), boost::system::system_error);  // nobody listens

    // Started again on the same port, it serves again.
    const unsigned short port = server.port();
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_TRUE(server.running());
    // The server was constructed with port 0, yet a restart must not pick a new port: clients that
    // know the old one have to reach it again.
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(ping().status(), 200);
}

}  // namespace
