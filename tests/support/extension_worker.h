#pragma once

// The extension's worker at the far end of the program's channel, over a
// real WebSocket on loopback: it answers each read the program asks for with
// the page it is given (set_page), from a thread of its own, at once.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <mutex>
#include <string>
#include <thread>

namespace kestrova::test {

class ExtensionWorker {
public:
    explicit ExtensionWorker(unsigned short port)
    {
        namespace websocket = boost::beast::websocket;
        ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
        ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));  // as browsers do
        ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(boost::beast::http::field::origin, "chrome-extension://kestrovatest");
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/channel");
        thread_ = std::thread([this] { answer(); });
    }
    ~ExtensionWorker()
    {
        boost::system::error_code ec;
        ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        thread_.join();
    }
    ExtensionWorker(const ExtensionWorker&) = delete;
    ExtensionWorker& operator=(const ExtensionWorker&) = delete;

    // What the tab in front shows from now on: its text (line breaks as
    // "\n") and title, as the worker reads them at each request.
    void set_page(const std::string& text, const std::string& title)
    {
        std::string escaped;
        escaped.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n') escaped += "\\n";
            else if (c == '"' || c == '\\') escaped += std::string("\\") + c;
            else escaped += c;
        }
        std::lock_guard lock(mutex_);
        text_ = std::move(escaped);
        title_ = title;
    }

private:
    void answer()
    {
        long long seq = 1;
        for (;;) {
            boost::beast::flat_buffer in;
            boost::system::error_code ec;
            ws_.read(in, ec);
            if (ec) return;
            const std::string ask = boost::beast::buffers_to_string(in.data());
            const auto at = ask.find("\"read\":");
            if (at == std::string::npos) continue;
            const std::string id = ask.substr(at + 7, ask.find('}', at) - at - 7);
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                reply = R"({"kind":"kestrova-snapshot","read":)" + id + R"(,"text":")" + text_ +
                        R"(","url":"https://pms.example/app","title":")" + title_ +
                        R"(","focused":true,"tab":7,"window":1,"instance":"b","seq":)" + std::to_string(++seq) + "}";
            }
            ws_.write(boost::asio::buffer(reply), ec);
            if (ec) return;
        }
    }

    std::mutex mutex_;
    std::string text_ = "nothing yet";
    std::string title_;
    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{ioc_};
    std::thread thread_;
};

}  // namespace kestrova::test
