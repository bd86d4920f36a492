#include "snapshot_server.h"

#include "http_request.h"
#include "platform/threads.h"
#include "snapshot_protocol.h"

#include <boost/asio.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace kestrova::snapshot {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t READ_CHUNK = 16 * 1024;
// After answering, unread request bytes are drained for a moment so that the
// close does not reset the connection before the client has read the answer.
constexpr std::chrono::milliseconds LINGER{1000};
constexpr std::size_t LINGER_BYTES = 1024 * 1024;

class Connection;

}  // namespace

// State the accept loop and the connection threads share. Connection threads
// hold it by shared pointer, so it outlives the server object if need be.
struct SnapshotServer::Shared {
    SnapshotStore* store = nullptr;
    unsigned short port = 0;
    std::chrono::milliseconds request_timeout{REQUEST_TIMEOUT};
    net::io_context accept_ioc{1};
    tcp::acceptor acceptor{accept_ioc};

    std::mutex mutex;
    std::condition_variable idle;
    std::set<net::io_context*> connections;  // each connection's own context
    std::atomic<bool> stopping{false};
};

namespace {

// One connection on its own thread, with its own io_context so that every
// operation runs against the request's single 10-second deadline.
class Connection {
public:
    Connection(std::shared_ptr<SnapshotServer::Shared> shared, std::unique_ptr<net::io_context> ioc,
               tcp::socket socket)
        : shared_(std::move(shared)), ioc_(std::move(ioc)), stream_(std::move(socket)),
          deadline_(std::chrono::steady_clock::now() + shared_->request_timeout)
    {
    }

    void serve()
    {
        std::string buffer;
        HeadParse parsed;
        for (;;) {
            parsed = parse_request_head(buffer);
            if (parsed.status != HeadStatus::incomplete) break;
            if (!read_more(buffer)) return;  // gone, or too slow: close without answer
        }
        if (parsed.status == HeadStatus::too_large) return answer(Answer{431, "too large", true});
        if (parsed.status == HeadStatus::malformed) return answer(Answer{400, "bad request", true});

        const Route route = route_request(parsed.head, shared_->port);
        if (route.answer) return answer(*route.answer);

        std::string body = buffer.substr(parsed.head_bytes);
        bool short_body = false;
        while (body.size() < route.body_length) {
            error_code ec;
            if (!read_more(body, &ec)) {
                if (ec != net::error::eof) return;  // time-out or reset: nobody to answer
                short_body = true;
                break;
            }
        }
        if (short_body) return answer(Answer{400, "bad request", true});
        body.resize(route.body_length);
        answer(accept_snapshot(body, *shared_->store));
    }

private:
    // Appends what arrives before the deadline; false on time-out, EOF or error.
    bool read_more(std::string& into, error_code* error = nullptr)
    {
        char chunk[READ_CHUNK];
        error_code ec;
        std::size_t got = 0;
        bool done = false;
        stream_.expires_at(deadline_);
        stream_.async_read_some(net::buffer(chunk), [&](error_code e, std::size_t n) {
            ec = e;
            got = n;
            done = true;
        });
        if (!run(done)) ec = net::error::operation_aborted;
        if (error) *error = ec;
        if (ec && got == 0) return false;
        into.append(chunk, got);
        return true;
    }

    void answer(const Answer& a)
    {
        const std::string wire = render_answer(a, http_date_now());
        error_code ec;
        bool done = false;
        stream_.expires_after(shared_->request_timeout);
        net::async_write(stream_, net::buffer(wire), [&](error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        if (!run(done) || ec) return;  // the sender has gone; nothing to do
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        linger();
    }

    void linger()
    {
        const auto until = std::chrono::steady_clock::now() + LINGER;
        std::size_t drained = 0;
        char chunk[READ_CHUNK];
        while (drained < LINGER_BYTES) {
            error_code ec;
            std::size_t got = 0;
            bool done = false;
            stream_.expires_at(until);
            stream_.async_read_some(net::buffer(chunk), [&](error_code e, std::size_t n) {
                ec = e;
                got = n;
                done = true;
            });
            if (!run(done) || ec) return;
            drained += got;
        }
    }

    // Runs the pending operation to its end; false when the server is stopping.
    bool run(const bool& done)
    {
        ioc_->restart();
        if (shared_->stopping) return false;
        ioc_->run();  // stop() stops this context after setting `stopping`
        return done;
    }

    std::shared_ptr<SnapshotServer::Shared> shared_;
    std::unique_ptr<net::io_context> ioc_;
    boost::beast::tcp_stream stream_;
    std::chrono::steady_clock::time_point deadline_;
};

void accept_next(const std::shared_ptr<SnapshotServer::Shared>& shared);

void start_connection(const std::shared_ptr<SnapshotServer::Shared>& shared,
                      std::unique_ptr<net::io_context> ioc, tcp::socket socket)
{
    net::io_context* key = ioc.get();
    {
        std::lock_guard lock(shared->mutex);
        if (shared->stopping || shared->connections.size() >= MAX_CONNECTIONS) {
            error_code ec;
            socket.close(ec);  // over the limit: closed at once
            return;
        }
        shared->connections.insert(key);
    }
    auto conn = std::make_shared<Connection>(shared, std::move(ioc), std::move(socket));
    // Detached: the thread ends by itself within the request time-out, and
    // stop() waits for the set of live connections to empty.
    const bool started = platform::spawn_detached(
        [shared, conn, key]() mutable {
            conn->serve();
            std::lock_guard lock(shared->mutex);
            conn.reset();  // socket and context go before the server may return from stop()
            shared->connections.erase(key);
            shared->idle.notify_all();
        },
        CONNECTION_STACK_BYTES);
    if (!started) {
        std::lock_guard lock(shared->mutex);
        shared->connections.erase(key);
        shared->idle.notify_all();
    }
}

void accept_next(const std::shared_ptr<SnapshotServer::Shared>& shared)
{
    auto ioc = std::make_unique<net::io_context>(1);
    auto* ctx = ioc.get();
    shared->acceptor.async_accept(
        ctx->get_executor(),
        [shared, ioc = std::move(ioc)](error_code ec, tcp::socket socket) mutable {
            if (ec == net::error::operation_aborted || !shared->acceptor.is_open()) return;
            if (!ec) start_connection(shared, std::move(ioc), std::move(socket));
            accept_next(shared);
        });
}

}  // namespace

SnapshotServer::SnapshotServer(SnapshotStore& store, unsigned short port) : store_(store), port_(port) {}

SnapshotServer::~SnapshotServer() { stop(); }

bool SnapshotServer::start()
{
    if (running()) return true;
    auto shared = std::make_shared<Shared>();
    shared->store = &store_;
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
    // Cut every open connection: its thread sees `stopping` and gives up.
    for (net::io_context* ctx : shared_->connections) ctx->stop();
    shared_->idle.wait(lock, [&] { return shared_->connections.empty(); });
    lock.unlock();
    shared_.reset();
}

}  // namespace kestrova::snapshot
