#pragma once

#include <boost/asio.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::test {

struct HttpReply {
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;

    int status() const { return status_line.size() >= 12 ? std::stoi(status_line.substr(9, 3)) : 0; }
    std::string header(const std::string& name) const
    {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return {};
    }
    bool has_header(const std::string& name) const
    {
        for (const auto& [k, v] : headers)
            if (k == name) return true;
        return false;
    }
};

inline HttpReply parse_reply(const std::string& raw)
{
    HttpReply r;
    r.raw = raw;
    const auto head_end = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, head_end);
    r.body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
    std::size_t pos = 0;
    bool first = true;
    while (pos <= head.size()) {
        auto eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        const std::string line = head.substr(pos, eol - pos);
        if (first) {
            r.status_line = line;
            first = false;
        } else if (!line.empty()) {
            const auto colon = line.find(':');
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = eol + 2;
    }
    return r;
}

// A raw TCP exchange: sends `request` as is, optionally half-closes, and reads
// until the server closes (or `limit` passes). `closed` tells whether the
// server closed the connection.
inline std::string raw_exchange(unsigned short port, const std::string& request, bool half_close = false,
                                std::chrono::milliseconds limit = std::chrono::seconds(5), bool* closed = nullptr)
{
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket s(ioc);
    s.connect({net::ip::make_address("127.0.0.1"), port});
    net::write(s, net::buffer(request));
    boost::system::error_code ec;
    if (half_close) s.shutdown(net::ip::tcp::socket::shutdown_send, ec);
    std::string out;
    char buf[65536];
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::function<void()> read_one = [&] {
        s.async_read_some(net::buffer(buf), [&](boost::system::error_code e, std::size_t n) {
            out.append(buf, n);
            if (e) {
                done = true;
                return;
            }
            read_one();
        });
    };
    read_one();
    ioc.run_until(deadline);
    if (closed) *closed = done;
    return out;
}

inline HttpReply http(unsigned short port, const std::string& request, bool half_close = false)
{
    return parse_reply(raw_exchange(port, request, half_close));
}

}  // namespace kestrova::test
