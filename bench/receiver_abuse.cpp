// The receiver under hostile and heavy load, over loopback, with its goals:
//
//   slow  200 connections that each send one header byte every 2 s and never
//         finish: /ping answers within 100 ms throughout, the thread count is
//         back at rest within 15 s of the senders stopping, and memory comes
//         back near where it started.
//   flood 10,000 snapshot posts from 32 connections at once: every post is
//         answered "ok", and the store (and so memory) stays within what its
//         eviction rule allows.
//   channels  the extension's channel taken by hostile clients: every slot
//         held by a channel that never answers, 200 more turned away, 200
//         that send what no worker sends, and one flooding 20,000 messages:
//         /ping answers within 100 ms throughout, a fresh read ends within
//         its wait plus 50 ms, and the threads and memory come back to rest.
//
// Prints the figures and exits 1 when a goal is missed.
//   receiver_abuse [slow|flood|channels]...   (all by default)
#include "fake_clock.h"
#include "snapshot_server/snapshot_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using kestrova::test::FakeClock;
namespace snap = kestrova::snapshot_server;

namespace {

constexpr std::size_t SLOW_SENDERS = 200;
constexpr auto SLOW_BYTE_EVERY = 2s;
constexpr auto SLOW_RUN = 16s;  // longer than the request time-out, so senders are cut and come back
constexpr auto PING_GOAL = 100ms;
constexpr auto REST_GOAL = 15s;
constexpr long MEMORY_RETURN_GOAL_KB = 32 * 1024;

constexpr std::size_t TURNED_AWAY = 200;
constexpr std::size_t MISBEHAVING = 200;
constexpr std::size_t CHANNEL_FLOOD = 20000;
constexpr auto FRESH_READ_WAIT = 200ms;
constexpr auto FRESH_READ_SLACK = 50ms;

constexpr std::size_t FLOOD_POSTS = 10000;
constexpr std::size_t FLOOD_CONNECTIONS = 32;
constexpr std::size_t FLOOD_TEXT_BYTES = 8 * 1024;
constexpr std::size_t POSTS_PER_SECOND = 25;  // of the store's clock, moved by the flood itself

std::size_t thread_count()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

long rss_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// One whole exchange; returns the answer (empty when the connection failed).
std::string exchange(unsigned short port, const std::string& request)
{
    net::io_context ioc;
    tcp::socket s(ioc);
    boost::system::error_code ec;
    s.connect({net::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return {};
    net::write(s, net::buffer(request), ec);
    if (ec) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const std::size_t n = s.read_some(net::buffer(buf), ec);
        out.append(buf, n);
        if (ec) break;
    }
    return out;
}

std::string body_of(const std::string& answer)
{
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

bool slow_clients()
{
    FakeClock clock;
    snap::SnapshotStore store(clock);
    snap::SnapshotServer server(store, 0);
    if (!server.start()) {
        std::cerr << server.error() << "\n";
        return false;
    }
    const unsigned short port = server.port();
    const std::string ping = "GET /ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)exchange(port, ping);
    std::this_thread::sleep_for(6s);  // the first ping's thread has gone back to rest
    const std::size_t resting_threads = thread_count();
    const long start_kb = rss_kb();

    std::atomic<bool> running{true};
    std::atomic<long long> worst_ping_us{0};
    std::atomic<std::size_t> pings{0}, failed_pings{0};
    std::thread pinger([&] {
        while (running) {
            const auto t0 = steady::now();
            const bool ok = body_of(exchange(port, ping)) == "kestrova";
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - t0).count();
            ++pings;
            if (!ok) ++failed_pings;
            long long seen = worst_ping_us;
            while (us > seen && !worst_ping_us.compare_exchange_weak(seen, us)) {}
            std::this_thread::sleep_for(50ms);
        }
    });

    std::size_t reconnects = 0;
    std::size_t peak_threads = 0;
    {
        net::io_context ioc;
        const std::string head = "GET /ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
        struct Sender {
            tcp::socket socket;
            std::size_t sent = 0;
        };
        std::vector<Sender> senders;
        const auto connect = [&](Sender& s) {
            boost::system::error_code ec;
            s.socket = tcp::socket(ioc);
            s.socket.connect({net::ip::make_address("127.0.0.1"), port}, ec);
            s.sent = 0;
        };
        for (std::size_t i = 0; i < SLOW_SENDERS; ++i) {
            senders.push_back(Sender{tcp::socket(ioc)});
            connect(senders.back());
        }
        const auto until = steady::now() + SLOW_RUN;
        while (steady::now() < until) {
            for (auto& s : senders) {
                const char byte = s.sent < head.size() ? head[s.sent] : 'a';
                boost::system::error_code ec;
                net::write(s.socket, net::buffer(&byte, 1), ec);
                if (ec) {  // cut off by the receiver's time-out: a new slow connection takes its place
                    ++reconnects;
                    connect(s);
                    continue;
                }
                ++s.sent;
            }
            peak_threads = std::max(peak_threads, thread_count());
            std::this_thread::sleep_for(SLOW_BYTE_EVERY);
        }
        // The senders stop: their sockets close here.
    }
    const auto stopped = steady::now();
    running = false;
    pinger.join();

    // The pinger's own thread has ended, so rest is the count from before.
    steady::duration to_rest = REST_GOAL + 1s;
    while (steady::now() - stopped < REST_GOAL + 5s) {
        if (thread_count() <= resting_threads) {
            to_rest = steady::now() - stopped;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    const long end_kb = rss_kb();

    const auto worst = std::chrono::microseconds(worst_ping_us.load());
    const bool ping_ok = worst <= PING_GOAL && failed_pings == 0;
    const bool rest_ok = to_rest <= REST_GOAL;
    const bool memory_ok = end_kb - start_kb <= MEMORY_RETURN_GOAL_KB;
    std::printf("slow: %zu senders, a byte every %llds for %llds, %zu cut off and reconnected\n", SLOW_SENDERS,
                static_cast<long long>(SLOW_BYTE_EVERY.count()), static_cast<long long>(SLOW_RUN.count()), reconnects);
    std::printf("slow: %zu pings, %zu failed, slowest %.1f ms (goal %lld ms) %s\n", pings.load(), failed_pings.load(),
                worst.count() / 1000.0, static_cast<long long>(PING_GOAL.count()), ping_ok ? "ok" : "MISSED");
    std::printf("slow: threads at rest %zu, peak %zu, back at rest after %.1f s (goal %lld s) %s\n", resting_threads,
                peak_threads, std::chrono::duration<double>(to_rest).count(),
                static_cast<long long>(REST_GOAL.count()), rest_ok ? "ok" : "MISSED");
    std::printf("slow: memory %ld KB before, %ld KB after (goal: at most %ld KB more) %s\n", start_kb, end_kb,
                MEMORY_RETURN_GOAL_KB, memory_ok ? "ok" : "MISSED");
    return ping_ok && rest_ok && memory_ok;
}

bool flood()
{
    FakeClock clock;
    snap::SnapshotStore store(clock);
    snap::SnapshotServer server(store, 0);
    if (!server.start()) {
        std::cerr << server.error() << "\n";
        return false;
    }
    const unsigned short port = server.port();
    const long start_kb = rss_kb();
    const std::string text(FLOOD_TEXT_BYTES, 'x');

    std::atomic<std::size_t> next{0}, ok{0}, refused{0}, failed{0};
    std::atomic<std::size_t> peak_count{0};
    std::vector<std::thread> clients;
    const auto t0 = steady::now();
    for (std::size_t c = 0; c < FLOOD_CONNECTIONS; ++c) {
        clients.emplace_back([&] {
            for (std::size_t i; (i = next++) < FLOOD_POSTS;) {
                // Each post is a page of its own, so only eviction keeps the store small.
                if (i % POSTS_PER_SECOND == 0) clock.advance(1.0);
                const std::string body = R"({"kind":"kestrova-snapshot","url":"https://pms.example/p/)" +
                                         std::to_string(i) + R"(","title":"t","focused":true,"text":")" + text +
                                         "\"}";
                const std::string req = "POST /snapshot HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
                const std::string answer = exchange(port, req);
                if (answer.empty()) {
                    ++failed;
                } else if (body_of(answer) == "ok") {
                    ++ok;
                } else {
                    ++refused;
                }
                std::size_t n = store.count(), seen = peak_count;
                while (n > seen && !peak_count.compare_exchange_weak(seen, n)) {}
            }
        });
    }
    for (auto& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(steady::now() - t0).count();
    const long end_kb = rss_kb();

    // Entries older than the eviction age go at the next post: at most that many
    // seconds of posts, plus the ones in flight while the clock moved.
    const std::size_t store_bound =
        static_cast<std::size_t>(snap::EVICT_AFTER_S + 2) * POSTS_PER_SECOND + FLOOD_CONNECTIONS;
    const long memory_bound_kb = static_cast<long>(store_bound * FLOOD_TEXT_BYTES / 1024) * 3 / 2 + 16 * 1024;
    const bool answered_ok = ok == FLOOD_POSTS;
    const bool store_ok = peak_count <= store_bound;
    const bool memory_ok = end_kb - start_kb <= memory_bound_kb;
    std::printf("flood: %zu posts of %zu KB from %zu connections in %.1f s (%.0f posts/s)\n", FLOOD_POSTS,
                FLOOD_TEXT_BYTES / 1024, FLOOD_CONNECTIONS, seconds, FLOOD_POSTS / seconds);
    std::printf("flood: %zu answered ok, %zu refused, %zu without an answer %s\n", ok.load(), refused.load(),
                failed.load(), answered_ok ? "ok" : "MISSED");
    std::printf("flood: store held at most %zu pages (bound %zu) %s\n", peak_count.load(), store_bound,
                store_ok ? "ok" : "MISSED");
    std::printf("flood: memory %ld KB before, %ld KB after (bound: %ld KB more) %s\n", start_kb, end_kb,
                memory_bound_kb, memory_ok ? "ok" : "MISSED");
    return answered_ok && store_ok && memory_ok;
}

namespace websocket = boost::beast::websocket;
using Channel = websocket::stream<tcp::socket>;

// A client that opens the channel as a worker would; false when refused.
bool open_channel(Channel& ws, unsigned short port)
{
    boost::system::error_code ec;
    ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return false;
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(boost::beast::http::field::origin, "chrome-extension://hostile"); }));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/channel", ec);
    return !ec;
}

bool hostile_channels()
{
    FakeClock clock;
    snap::SnapshotStore store(clock);
    snap::ExtensionChannel channel(store);
    snap::SnapshotServer server(store, 0, &channel);
    if (!server.start()) {
        std::cerr << server.error() << "\n";
        return false;
    }
    const unsigned short port = server.port();
    const std::string ping = "GET /ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)exchange(port, ping);
    std::this_thread::sleep_for(6s);
    const std::size_t resting_threads = thread_count();
    const long start_kb = rss_kb();

    std::atomic<bool> running{true};
    std::atomic<long long> worst_ping_us{0}, worst_read_us{0};
    std::atomic<std::size_t> failed_pings{0}, reads{0};
    std::thread pinger([&] {
        while (running) {
            const auto t0 = steady::now();
            if (body_of(exchange(port, ping)) != "kestrova") ++failed_pings;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - t0).count();
            long long seen = worst_ping_us;
            while (us > seen && !worst_ping_us.compare_exchange_weak(seen, us)) {}
            std::this_thread::sleep_for(50ms);
        }
    });
    std::thread reader([&] {
        while (running) {
            const auto t0 = steady::now();
            (void)channel.read_now(FRESH_READ_WAIT);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - t0).count();
            ++reads;
            long long seen = worst_read_us;
            while (us > seen && !worst_read_us.compare_exchange_weak(seen, us)) {}
        }
    });

    std::size_t held = 0, turned_away = 0, closed = 0, flooded = 0;
    std::size_t peak_threads = 0;
    {
        // Every slot, by channels that never answer (one of them floods).
        std::vector<std::unique_ptr<net::io_context>> iocs;
        std::vector<std::unique_ptr<Channel>> holders;
        for (std::size_t i = 0; i < snap::MAX_CHANNELS; ++i) {
            iocs.push_back(std::make_unique<net::io_context>());
            holders.push_back(std::make_unique<Channel>(*iocs.back()));
            if (open_channel(*holders.back(), port)) ++held;
        }
        while (channel.channels() < held) std::this_thread::sleep_for(1ms);
        std::thread flooder([&] {
            Channel& ws = *holders.front();
            boost::system::error_code ec;
            for (std::size_t i = 0; i < CHANNEL_FLOOD && !ec; ++i) {
                const std::string m = i % 2 ? R"({"kind":"kestrova-changed","tab":1,"window":1,"instance":"h","after":)" +
                                                  std::to_string(i) + "}"
                                            : R"({"kind":"kestrova-snapshot","read":999999,"text":"x","tab":)" +
                                                  std::to_string(i % 500) + R"(,"instance":"h","seq":1})";
                ws.write(net::buffer(m), ec);
                if (!ec) ++flooded;
            }
        });
        for (std::size_t i = 0; i < TURNED_AWAY; ++i) {
            net::io_context ioc;
            Channel ws(ioc);
            if (open_channel(ws, port)) {
                boost::beast::flat_buffer b;
                boost::system::error_code ec;
                ws.read(b, ec);  // closed at once
                if (ec) ++turned_away;
            }
            peak_threads = std::max(peak_threads, thread_count());
        }
        flooder.join();
        // Slots freed one at a time, each taken by a client that misbehaves.
        holders.erase(holders.begin() + 1, holders.end());
        for (std::size_t i = 0; i < MISBEHAVING; ++i) {
            net::io_context ioc;
            Channel ws(ioc);
            if (!open_channel(ws, port)) continue;
            boost::system::error_code ec;
            ws.binary(i % 2 == 0);
            ws.write(net::buffer(std::string(i % 4 < 2 ? "{nope" : "[1,2,3]")), ec);
            boost::beast::flat_buffer b;
            while (!ec) ws.read(b, ec);
            ++closed;
            peak_threads = std::max(peak_threads, thread_count());
        }
        // The last hostile channel goes with its io_context.
    }
    const auto stopped = steady::now();
    running = false;
    pinger.join();
    reader.join();
    steady::duration to_rest = REST_GOAL + 1s;
    while (steady::now() - stopped < REST_GOAL + 5s) {
        if (thread_count() <= resting_threads && channel.channels() == 0) {
            to_rest = steady::now() - stopped;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    const long end_kb = rss_kb();

    const auto worst_ping = std::chrono::microseconds(worst_ping_us.load());
    const auto worst_read = std::chrono::microseconds(worst_read_us.load());
    const bool held_ok = held == snap::MAX_CHANNELS && turned_away == TURNED_AWAY && closed == MISBEHAVING;
    const bool ping_ok = worst_ping <= PING_GOAL && failed_pings == 0;
    const bool read_ok = worst_read <= FRESH_READ_WAIT + FRESH_READ_SLACK;
    const bool rest_ok = to_rest <= REST_GOAL;
    const bool memory_ok = end_kb - start_kb <= MEMORY_RETURN_GOAL_KB;
    std::printf("channels: %zu held, %zu turned away, %zu closed for what they sent, %zu flooded messages %s\n", held,
                turned_away, closed, flooded, held_ok ? "ok" : "MISSED");
    std::printf("channels: slowest ping %.1f ms (goal %lld ms), %zu failed %s\n", worst_ping.count() / 1000.0,
                static_cast<long long>(PING_GOAL.count()), failed_pings.load(), ping_ok ? "ok" : "MISSED");
    std::printf("channels: %zu fresh reads, slowest %.1f ms (goal %lld ms) %s\n", reads.load(),
                worst_read.count() / 1000.0,
                static_cast<long long>((FRESH_READ_WAIT + FRESH_READ_SLACK).count()), read_ok ? "ok" : "MISSED");
    std::printf("channels: threads at rest %zu, peak %zu, back at rest after %.1f s (goal %lld s) %s\n",
                resting_threads, peak_threads, std::chrono::duration<double>(to_rest).count(),
                static_cast<long long>(REST_GOAL.count()), rest_ok ? "ok" : "MISSED");
    std::printf("channels: memory %ld KB before, %ld KB after (goal: at most %ld KB more) %s\n", start_kb, end_kb,
                MEMORY_RETURN_GOAL_KB, memory_ok ? "ok" : "MISSED");
    return held_ok && ping_ok && read_ok && rest_ok && memory_ok;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> runs(argv + 1, argv + argc);
    if (runs.empty()) runs = {"slow", "flood", "channels"};
    bool all_ok = true;
    for (const auto& run : runs) {
        if (run == "slow") {
            all_ok = slow_clients() && all_ok;
        } else if (run == "flood") {
            all_ok = flood() && all_ok;
        } else if (run == "channels") {
            all_ok = hostile_channels() && all_ok;
        } else {
            std::cerr << "usage: receiver_abuse [slow|flood|channels]...\n";
            return 2;
        }
        std::fflush(stdout);
    }
    return all_ok ? 0 : 1;
}
