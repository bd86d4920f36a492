// The extension's channel: a WebSocket on the receiver, over which the
// program asks the worker for a fresh read at the key press. Real sockets on
// loopback, port 0; a Beast client plays the worker, and hostile clients the
// rest.
#include "http_client.h"
#include "snapshot_server/snapshot_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace kestrova;
using namespace std::chrono_literals;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using snapshot_server::TabRef;

namespace {

// Generous bounds: the test waits for the event, never for a time.
constexpr auto EVENT_BOUND = 20s;

bool eventually(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + EVENT_BOUND;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A worker's end of the channel: connects, reads and writes text messages.
class Worker {
public:
    Worker(unsigned short port, const std::string& origin = "chrome-extension://abcdefghijklmnop",
           const std::string& host = {})
        : ws_(ioc_)
    {
        ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
            if (!origin.empty()) req.set(beast::http::field::origin, origin);
        }));
        ws_.handshake(response_, host.empty() ? "127.0.0.1:" + std::to_string(port) : host, "/channel", ec_);
    }
    bool open() const { return !ec_; }
    unsigned status() const { return response_.result_int(); }

    void send(const std::string& text, bool binary = false)
    {
        ws_.binary(binary);
        ws_.write(net::buffer(text));
    }
    // The next message, or the error that ended the channel.
    std::string next(boost::system::error_code& ec)
    {
        beast::flat_buffer buffer;
        ws_.read(buffer, ec);
        return beast::buffers_to_string(buffer.data());
    }
    std::string next()
    {
        boost::system::error_code ec;
        std::string got = next(ec);
        EXPECT_FALSE(ec) << ec.message();
        return got;
    }
    // Reads until the channel is closed by the other side.
    bool closed_by_receiver()
    {
        for (int i = 0; i < 100; ++i) {
            boost::system::error_code ec;
            next(ec);
            if (ec) return true;
        }
        return false;
    }
    void close() { ws_.close(websocket::close_code::normal); }

private:
    net::io_context ioc_;
    websocket::stream<tcp::socket> ws_;
    websocket::response_type response_;
    boost::system::error_code ec_;
};

std::string read_answer(long long id, const std::string& text = "Patient: BRANNOCK, Ruth\\nDOB: 04/09/1941",
                        long long seq = 100)
{
    return R"({"kind":"kestrova-snapshot","read":)" + std::to_string(id) + R"(,"text":")" + text +
           R"(","url":"https://pms.example/r","title":"BRANNOCK, Ruth","focused":true,"tab":7,"window":1,)"
           R"("instance":"i1","seq":)" + std::to_string(seq) + "}";
}

long long asked_id(const std::string& request)
{
    const auto at = request.find("\"read\":");
    return at == std::string::npos ? -1 : std::stoll(request.substr(at + 7));
}

struct ChannelTest : ::testing::Test {
    snapshot_server::SnapshotStore store;
    snapshot_server::ExtensionChannel channel{store};
    snapshot_server::SnapshotServer server{store, 0, &channel};

    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }
    unsigned short port() const { return server.port(); }

    // The program's fresh read, on a thread of its own, while the test plays the worker.
    std::future<snapshot_server::FreshReads> read_now(std::chrono::milliseconds timeout)
    {
        return std::async(std::launch::async, [this, timeout] { return channel.read_now(timeout); });
    }
};

TEST_F(ChannelTest, AFreshReadIsAskedForAnsweredAndStored)
{
    std::atomic<int> heard{0};
    channel.on_change([&] { ++heard; });
    Worker worker(port());
    ASSERT_TRUE(worker.open()) << worker.status();
    ASSERT_TRUE(eventually([&] { return channel.connected(); }));
    EXPECT_GE(heard.load(), 1);

    auto reads = read_now(EVENT_BOUND);
    const std::string request = worker.next();
    EXPECT_NE(request.find("\"kind\":\"kestrova-read\""), std::string::npos) << request;
    worker.send(read_answer(asked_id(request)));
    const snapshot_server::FreshReads got = reads.get();
    EXPECT_EQ(got.asked, 1u);
    EXPECT_EQ(got.answered, 1u);
    ASSERT_EQ(got.reads.size(), 1u);
    EXPECT_EQ(got.reads[0]->title, "BRANNOCK, Ruth");
    ASSERT_TRUE(got.reads[0]->read_seq.has_value());
    EXPECT_EQ(*got.reads[0]->read_seq, 100);
    ASSERT_NE(store.freshest(), nullptr);
    EXPECT_EQ(store.freshest()->text, "Patient: BRANNOCK, Ruth\nDOB: 04/09/1941");

    // A worker with no tab it may read says so; that counts as an answer.
    reads = read_now(EVENT_BOUND);
    worker.send(R"({"kind":"kestrova-no-read","read":)" + std::to_string(asked_id(worker.next())) + "}");
    const snapshot_server::FreshReads none = reads.get();
    EXPECT_EQ(none.answered, 1u);
    EXPECT_TRUE(none.reads.empty());

    worker.close();
    ASSERT_TRUE(eventually([&] { return !channel.connected(); }));
    channel.on_change({});
}

TEST_F(ChannelTest, AWorkerThatNeverAnswersCostsTheCaptureOnlyItsWait)
{
    Worker silent(port());
    ASSERT_TRUE(silent.open());
    ASSERT_TRUE(eventually([&] { return channel.connected(); }));
    const snapshot_server::FreshReads got = channel.read_now(50ms);
    EXPECT_EQ(got.asked, 1u);
    EXPECT_EQ(got.answered, 0u);
    // Its late answer is kept as the tab's newest read, but answers nobody.
    silent.send(read_answer(asked_id(silent.next())));
    ASSERT_TRUE(eventually([&] { return store.count() == 1; }));
}

TEST_F(ChannelTest, AChannelThatClosesEndsTheWaitForIt)
{
    auto worker = std::make_unique<Worker>(port());
    ASSERT_TRUE(eventually([&] { return channel.connected(); }));
    auto reads = read_now(600s);
    worker->next();
    worker.reset();  // the browser stops the worker mid-read
    ASSERT_EQ(reads.wait_for(EVENT_BOUND), std::future_status::ready);
    EXPECT_EQ(reads.get().answered, 0u);
}

TEST_F(ChannelTest, ATabChangedSinceItsReadIsNeverServedFromIt)
{
    Worker worker(port());
    ASSERT_TRUE(eventually([&] { return channel.connected(); }));
    const TabRef tab{"i1", 1, 7};
    const auto post = [&](long long seq) { worker.send(read_answer(0, "Patient: BRANNOCK, Ruth", seq)); };
    const auto changed = [&](long long after) {
        worker.send(R"({"kind":"kestrova-changed","tab":7,"window":1,"instance":"i1","after":)" +
                    std::to_string(after) + "}");
    };
    const auto entry = [&]() -> snapshot_server::SnapshotPtr {
        for (const auto& s : store.live(1e9))
            if (s->tab && *s->tab == tab) return s;
        return nullptr;
    };
    post(5);
    ASSERT_TRUE(eventually([&] { return entry() && !entry()->changing; }));
    // The text changed after read 5: read 5 stands for nothing now ...
    changed(5);
    ASSERT_TRUE(eventually([&] { return entry() && entry()->changing; }));
    EXPECT_EQ(entry()->text, "Patient: BRANNOCK, Ruth");
    // ... nor when it (or an older one) arrives late, as the worker's queue may deliver it.
    const std::uint64_t seen = store.posts();
    post(4);
    ASSERT_TRUE(eventually([&] { return store.posts() > seen; }));
    EXPECT_TRUE(entry()->changing);
    // A read taken after the change stands again.
    post(6);
    ASSERT_TRUE(eventually([&] { return entry() && !entry()->changing && *entry()->read_seq == 6; }));
    // Another tab is not touched by this tab's change.
    worker.send(R"({"kind":"kestrova-changed","tab":8,"window":1,"instance":"i1","after":99})");
    worker.send(R"({"kind":"kestrova-alive"})");
    ASSERT_TRUE(eventually([&] { return channel.connected(); }));
    EXPECT_FALSE(entry()->changing);
}

// What a web page, or anything else that is not our worker, may try.
TEST_F(ChannelTest, HostileClientsAreTurnedAway)
{
    const std::string host = "127.0.0.1:" + std::to_string(port());
    struct Refused {
        const char* what;
        std::string origin;
        std::string host;
    };
    const Refused refused[] = {
        {"a web page's origin", "https://evil.example", {}},
        {"a page on this computer", "http://127.0.0.1:8080", {}},
        {"the null origin of a sandboxed frame", "null", {}},
        {"a rebound host name", "chrome-extension://abc", "evil.example:" + std::to_string(port())},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        Worker w(port(), r.origin, r.host);
        EXPECT_FALSE(w.open());
        EXPECT_EQ(w.status(), 403u);
    }
    EXPECT_FALSE(channel.connected());

    // Plain HTTP to the channel's path, and bytes sent before the handshake's answer.
    EXPECT_NE(test::http(port(), "GET /channel HTTP/1.0\r\nHost: " + host + "\r\n\r\n").status(), 101);
    const auto early = test::http(port(), "GET /channel HTTP/1.1\r\nHost: " + host +
                                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                              "\r\nGET /ping HTTP/1.0\r\n\r\n");
    EXPECT_EQ(early.status(), 400) << early.raw;

    // Messages no worker sends close the channel, and leave the store as it was.
    struct Closing {
        const char* what;
        std::string message;
        bool binary;
    };
    const Closing closing[] = {
        {"not JSON", "{nope", false},
        {"a JSON array", "[1,2]", false},
        {"no kind", R"({"read":1})", false},
        {"a read with blank text", R"({"kind":"kestrova-snapshot","read":1,"text":"  "})", false},
        {"bad UTF-8", "{\"kind\":\"kestrova-snapshot\",\"text\":\"\xC3\x28\"}", false},
        {"a changed notice naming no tab", R"({"kind":"kestrova-changed","after":3})", false},
        {"binary", read_answer(1), true},
        {"larger than any read", R"({"kind":"kestrova-alive","pad":")" + std::string(snapshot_server::MAX_CHANNEL_MESSAGE, 'x') + "\"}", false},
    };
    for (const auto& c : closing) {
        SCOPED_TRACE(c.what);
        Worker w(port());
        ASSERT_TRUE(w.open());
        w.send(c.message, c.binary);
        EXPECT_TRUE(w.closed_by_receiver());
        ASSERT_TRUE(eventually([&] { return !channel.connected(); }));
    }
    EXPECT_EQ(store.count(), 0u);

    // An answer to a read never asked answers nothing, nor does a second one.
    Worker asked(port()), other(port());
    ASSERT_TRUE(eventually([&] { return channel.channels() == 2; }));
    auto reads = read_now(300ms);
    const long long id = asked_id(asked.next());
    EXPECT_EQ(asked_id(other.next()), id);
    other.send(read_answer(id + 1000));
    other.send(read_answer(id));
    other.send(read_answer(id));
    const snapshot_server::FreshReads got = reads.get();
    EXPECT_EQ(got.asked, 2u);
    EXPECT_EQ(got.answered, 1u);
}

TEST_F(ChannelTest, NoMoreChannelsThanABrowserNeedsAndPingStillAnswers)
{
    std::vector<std::unique_ptr<Worker>> workers;
    for (std::size_t i = 0; i < snapshot_server::MAX_CHANNELS; ++i) {
        workers.push_back(std::make_unique<Worker>(port()));
        ASSERT_TRUE(workers.back()->open());
    }
    ASSERT_TRUE(eventually([&] { return channel.channels() == snapshot_server::MAX_CHANNELS; }));
    Worker one_too_many(port());
    EXPECT_TRUE(one_too_many.closed_by_receiver());
    EXPECT_EQ(channel.channels(), snapshot_server::MAX_CHANNELS);
    // Open channels hold threads, not the receiver.
    EXPECT_EQ(test::http(port(), "GET /ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n").body,
              "kestrova");
    // Stopping the receiver closes every channel.
    server.stop();
    EXPECT_EQ(channel.channels(), 0u);
}

TEST_F(ChannelTest, AReceiverWithoutAChannelDoesNotServeIt)
{
    snapshot_server::SnapshotServer plain{store, 0};
    ASSERT_TRUE(plain.start());
    Worker w(plain.port());
    EXPECT_FALSE(w.open());
    EXPECT_EQ(w.status(), 404u);
}

}  // namespace
