#include "channel_session.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <memory>

namespace kestrova::snapshot_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

using Stream = websocket::stream<beast::tcp_stream>;

// Requests the program may have on their way to one worker at once.
constexpr std::size_t MAX_UNSENT = 64;

// One open channel, run on the connection's thread by an io_context of its
// own: reads as they come, and the program's messages, posted from other
// threads, written one at a time.
class Session {
public:
    Session(net::io_context& ioc, tcp::socket socket) : ioc_(ioc), ws_(std::move(socket)) {}

    void run(http::request<http::empty_body> request, ExtensionChannel& channel, std::chrono::milliseconds handshake)
    {
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = handshake;
        // A ping after half the time without a word, closed after the rest.
        limits.idle_timeout = CHANNEL_IDLE / 2;
        limits.keep_alive_pings = true;
        ws_.set_option(limits);
        ws_.read_message_max(MAX_CHANNEL_MESSAGE);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "Kestrova/2.0"); }));
        ws_.async_accept(request, [this, &channel](error_code ec) {
            if (ec) return ioc_.stop();
            peer_ = channel.join([this](std::string message) {
                net::post(ioc_, [this, message = std::move(message)]() mutable { queue(std::move(message)); });
            });
            if (!peer_) {
                // As many channels as may be are open: this one is turned away.
                ws_.async_close(websocket::close_code::try_again_later, [this](error_code) { ioc_.stop(); });
                return;
            }
            read(channel);
        });
        ioc_.run();
        if (peer_) channel.leave(*peer_);
        // Nothing of this session runs after leave(): posts queued since are
        // dropped with the io_context.
    }

    tcp::socket release_socket() { return std::move(beast::get_lowest_layer(ws_).socket()); }

private:
    void read(ExtensionChannel& channel)
    {
        buffer_.clear();
        ws_.async_read(buffer_, [this, &channel](error_code ec, std::size_t) {
            if (ec) {
                // Closed, gone, silent too long, or the receiver stopping.
                // The stream's own timers would keep the loop running.
                closing_ = true;
                return ioc_.stop();
            }
            const bool text = ws_.got_text();
            const std::string message = beast::buffers_to_string(buffer_.data());
            if (!text || !channel.receive(*peer_, message)) {
                // Not what the extension sends: closed.
                closing_ = true;
                ws_.async_close(websocket::close_code::policy_error, [this](error_code) { ioc_.stop(); });
                return;
            }
            read(channel);
        });
    }

    void queue(std::string message)
    {
        if (closing_) return;
        if (out_.size() >= MAX_UNSENT) {
            // A worker reads every request at once; one that lets them pile
            // up is not one: it is closed rather than kept in memory.
            closing_ = true;
            out_.clear();
            beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored_);
            return;
        }
        out_.push_back(std::move(message));
        if (out_.size() == 1) write_next();
    }

    void write_next()
    {
        ws_.text(true);
        ws_.async_write(net::buffer(out_.front()), [this](error_code ec, std::size_t) {
            out_.pop_front();
            if (ec) {
                closing_ = true;
                out_.clear();
                return;
            }
            if (!out_.empty() && !closing_) write_next();
        });
    }

    net::io_context& ioc_;
    Stream ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> out_;
    std::optional<std::uint64_t> peer_;
    bool closing_ = false;
    error_code ignored_;
};

}  // namespace

void serve_channel(tcp::socket& socket, const RequestHead& head, std::string_view early, ExtensionChannel& channel,
                   std::chrono::milliseconds handshake_timeout)
{
    http::request<http::empty_body> request;
    request.method_string(head.method);
    request.target(head.target);
    request.version(head.version == "HTTP/1.0" ? 10 : 11);
    for (const auto& [name, value] : head.fields) request.insert(name, value);

    net::io_context ioc{1};
    error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return;
    // The socket moves to this thread's own io_context for the channel's life.
    tcp::socket own(ioc);
    own.assign(protocol, socket.release(ec), ec);
    if (ec) return;
    if (!early.empty()) {
        // Bytes before the handshake's answer: not a worker. Refused as a
        // malformed request, and the socket handed back.
        const std::string refused = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        net::write(own, net::buffer(refused), ec);
        socket.assign(protocol, own.release(ec), ec);
        return;
    }
    // Small messages that someone waits for: sent at once, never held back
    // to be joined with the next (which costs the 40 ms of a delayed ACK).
    own.set_option(tcp::no_delay(true), ec);
    {
        Session session(ioc, std::move(own));
        session.run(std::move(request), channel, handshake_timeout);
        own = session.release_socket();
    }
    socket.assign(protocol, own.release(ec), ec);
}

}  // namespace kestrova::snapshot_server
