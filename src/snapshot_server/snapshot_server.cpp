#include "snapshot_server.h"

#include "channel_session.h"
#include "http_request.h"
#include "platform/os.h"
#include "snapshot_protocol.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <optional>
#include <set>

namespace kestrova::snapshot_server {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t HEAD_CHUNK = 4096;
// After answering, unread request bytes are drained for a moment so that the
// close does not reset the connection before the client has read the answer.
constexpr std::chrono::milliseconds LINGER{1000};
constexpr std::size_t LINGER_BYTES = 1024 * 1024;
// A thread that finished its connection waits this long for the next one
// before it ends; starting a thread costs more than serving a ping.
constexpr std::chrono::seconds KEEP_IDLE_THREAD{5};

}  // namespace

// State the accept loop and the connection threads share. Connection threads
// hold it by shared pointer, so it outlives the server object if need be.
struct SnapshotServer::Shared {
    SnapshotStore* store = nullptr;
    ExtensionChannel* channel = nullptr;  // none: the channel's path is not served
    unsigned short port = 0;
    std::chrono::milliseconds request_timeout{REQUEST_TIMEOUT};
    net::io_context accept_ioc{1};
    tcp::acceptor acceptor{accept_ioc};

    std::mutex mutex;
    std::condition_variable all_done;      // signalled when a thread ends
    std::condition_variable work;          // signalled when a socket is queued
    std::set<std::intptr_t> connections;   // native handles of accepted, unfinished connections
    std::deque<tcp::socket> queue;         // accepted sockets handed to idle threads
    std::size_t idle_threads = 0;
    std::size_t threads = 0;
    std::atomic<bool> stopping{false};
};

namespace {

// One connection, served by blocking calls on its own thread. Every read
// first waits for data against the request's single deadline.
class Connection {
public:
    Connection(SnapshotServer::Shared& shared, tcp::socket socket)
        : shared_(shared), socket_(std::move(socket)), deadline_(steady::now() + shared.request_timeout)
    {
    }

    void serve()
    {
        std::string buffer;
        HeadParse parsed;
        for (;;) {
            parsed = parse_request_head(buffer);
            if (parsed.status != HeadStatus::incomplete) break;
            const std::size_t old = buffer.size();
            buffer.resize(old + HEAD_CHUNK);
            const auto [r, got] = read_some(buffer.data() + old, HEAD_CHUNK, deadline_);
            buffer.resize(old + got);
            if (r != Read::data) return;  // gone or too slow: closed without an answer
        }
        if (parsed.status == HeadStatus::too_large) return answer(Answer{431, "too large", true});
        if (parsed.status == HeadStatus::malformed) return answer(Answer{400, "bad request", true});

        const Route route = route_request(parsed.head, shared_.port);
        if (route.answer) return answer(*route.answer);
        if (route.channel) {
            if (!shared_.channel) return answer(Answer{404, "not found", true});
            serve_channel(socket_, parsed.head, std::string_view(buffer).substr(parsed.head_bytes), *shared_.channel,
                          shared_.request_timeout);
            return;
        }

        // The body arrives into one buffer of its announced size.
        std::string body(route.body_length, '\0');
        std::size_t have = std::min(buffer.size() - parsed.head_bytes, route.body_length);
        std::memcpy(body.data(), buffer.data() + parsed.head_bytes, have);
        while (have < route.body_length) {
            const auto [r, got] = read_some(body.data() + have, route.body_length - have, deadline_);
            if (r == Read::end) return answer(Answer{400, "bad request", true});  // cut short
            if (r != Read::data) return;  // time-out or reset: nobody to answer
            have += got;
        }
        answer(accept_snapshot(body, *shared_.store));
    }

private:
    enum class Read { data, end, timeout, failed };

    std::pair<Read, std::size_t> read_some(char* into, std::size_t max, steady::time_point until)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
        if (left <= 0 || shared_.stopping) return {Read::timeout, 0};
        if (!platform::wait_readable(socket_.native_handle(), static_cast<int>(std::min<long long>(left, 60000))))
            return {Read::timeout, 0};
        if (shared_.stopping) return {Read::failed, 0};
        error_code ec;
        const std::size_t got = socket_.read_some(net::buffer(into, max), ec);
        if (got > 0) return {Read::data, got};
        return {ec == net::error::eof ? Read::end : Read::failed, 0};
    }

    void answer(const Answer& a)
    {
        const std::string wire = render_answer(a, http_date(shared_.store->clock().unix_seconds()));
        error_code ec;
        // A few hundred bytes: the socket's send buffer takes them without blocking.
        net::write(socket_, net::buffer(wire), ec);
        if (ec) return;  // the sender has gone; nothing to do
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        // Closing with unread bytes in the receive buffer resets the connection,
        // which can destroy the answer before the client reads it. So a request
        // whose rest was not read (a refused body) is drained for a moment first.
        if (socket_.available(ec) == 0 && !ec && a.status != 413 && a.status != 404 && a.status != 431) return;
        const auto until = steady::now() + LINGER;
        char sink[16 * 1024];
        for (std::size_t drained = 0; drained < LINGER_BYTES;) {
            const auto [r, got] = read_some(sink, sizeof sink, until);
            if (r != Read::data) return;
            drained += got;
        }
    }

    SnapshotServer::Shared& shared_;
    tcp::socket socket_;
    steady::time_point deadline_;
};

// Each connection is served start to end by one thread. A thread that is done
// waits briefly for the next connection, so busy periods reuse threads.
void connection_thread(const std::shared_ptr<SnapshotServer::Shared>& shared, tcp::socket first)
{
    std::optional<tcp::socket> socket(std::move(first));
    for (;;) {
        const std::intptr_t handle = static_cast<std::intptr_t>(socket->native_handle());
        std::optional<Connection> conn(std::in_place, *shared, std::move(*socket));
        conn->serve();
        std::unique_lock lock(shared->mutex);
        conn.reset();  // closes the socket before its handle can be handed out again
        shared->connections.erase(handle);
        ++shared->idle_threads;
        const bool more = shared->work.wait_for(lock, KEEP_IDLE_THREAD, [&] {
            return !shared->queue.empty() || shared->stopping;
        });
        --shared->idle_threads;
        if (!more || shared->stopping) {
            --shared->threads;
            shared->all_done.notify_all();
            return;
        }
        socket.emplace(std::move(shared->queue.front()));
        shared->queue.pop_front();
    }
}

void start_connection(const std::shared_ptr<SnapshotServer::Shared>& shared, tcp::socket socket)
{
    std::unique_lock lock(shared->mutex);
    if (shared->stopping || shared->connections.size() >= MAX_CONNECTIONS) {
        error_code ec;
        socket.close(ec);  // over the limit: closed at once
        return;
    }
    const std::intptr_t handle = static_cast<std::intptr_t>(socket.native_handle());
    shared->connections.insert(handle);
    if (shared->idle_threads > shared->queue.size()) {
        shared->queue.push_back(std::move(socket));
        shared->work.notify_one();
        return;
    }
    ++shared->threads;
    lock.unlock();
    // Detached: the thread ends by itself (its connection is bounded by the
    // request time-out, its idle wait by KEEP_IDLE_THREAD), and stop() waits
    // for the count of threads to reach zero.
    auto owned = std::make_shared<tcp::socket>(std::move(socket));
    const bool started = platform::spawn_detached(
        [shared, owned] { connection_thread(shared, std::move(*owned)); }, CONNECTION_STACK_BYTES);
    if (!started) {
        lock.lock();
        error_code ec;
        owned->close(ec);
        shared->connections.erase(handle);
        --shared->threads;
        shared->all_done.notify_all();
    }
}

void accept_next(const std::shared_ptr<SnapshotServer::Shared>& shared)
{
    shared->acceptor.async_accept([shared](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !shared->acceptor.is_open()) return;
        if (!ec) start_connection(shared, std::move(socket));
        accept_next(shared);
    });
}

}  // namespace

SnapshotServer::SnapshotServer(SnapshotStore& store, unsigned short port, ExtensionChannel* channel)
    : store_(store), channel_(channel), port_(port)
{
}

SnapshotServer::~SnapshotServer() { stop(); }

bool SnapshotServer::start()
{
    if (running()) return true;
    auto shared = std::make_shared<Shared>();
    shared->store = &store_;
    shared->channel = channel_;
    shared->request_timeout = request_timeout_;
    error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4(HOST), port_);
    shared->acceptor.open(endpoint.protocol(), ec);
    if (!ec && platform::REUSE_LISTEN_ADDRESS) shared->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) shared->acceptor.bind(endpoint, ec);
    if (!ec) shared->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error_ = "port " + std::to_string(port_) + " is busy (" + ec.message() +
                 "). Is another copy of Kestrova Cloud already running?";
        return false;
    }
    error_.clear();
    port_ = shared->acceptor.local_endpoint().port();
    shared->port = port_;
    shared_ = shared;
    accept_next(shared);
    accept_thread_ = std::thread([shared] { shared->accept_ioc.run(); });
    return true;
}

void SnapshotServer::stop()
{
    if (!running()) return;
    shared_->accept_ioc.stop();
    accept_thread_.join();
    error_code ec;
    shared_->acceptor.close(ec);

    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    for (auto& queued : shared_->queue) {
        shared_->connections.erase(static_cast<std::intptr_t>(queued.native_handle()));
        queued.close(ec);
    }
    shared_->queue.clear();
    // Wake every thread: idle ones see `stopping`, busy ones find their socket shut.
    shared_->work.notify_all();
    for (std::intptr_t handle : shared_->connections) platform::shutdown_socket(handle);
    shared_->all_done.wait(lock, [&] { return shared_->threads == 0; });
    lock.unlock();
    shared_.reset();
}

}  // namespace kestrova::snapshot_server
