// Frames packets with its own code, not the printer package's, on purpose: it is an independent check on the client.
#include "printer_simulator.h"

#include <QDir>
#include <QImage>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

namespace kestrova::tools {

namespace {

using Bytes = std::vector<unsigned char>;

Bytes packet(unsigned char type, const Bytes& data)
{
    Bytes out = {0x55, 0x55, type, static_cast<unsigned char>(data.size())};
    unsigned char c = type ^ static_cast<unsigned char>(data.size());
    for (unsigned char b : data) {
        out.push_back(b);
        c ^= b;
    }
    out.insert(out.end(), {c, 0xAA, 0xAA});
    return out;
}

std::string hex_byte(int v)
{
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
    return s;
}

class Simulator {
public:
    Simulator(const SimulatorOptions& o, int master, int keep) : opt_(o), master_(master), keep_(keep)
    {
        refusals_left_ = opt_.end_print_refusals;
    }

    void serve()
    {
        Bytes buf;
        unsigned char chunk[4096];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) {
                if (n < 0 && errno != EIO && errno != EAGAIN && errno != EINTR) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            buf.insert(buf.end(), chunk, chunk + n);
            while (buf.size() >= 4) {
                if (buf[0] != 0x55 || buf[1] != 0x55) {  // not at a packet: skip a byte
                    buf.erase(buf.begin());
                    continue;
                }
                const std::size_t len = buf[3] + 7u;
                if (buf.size() < len) break;
                const Bytes data(buf.begin() + 4, buf.begin() + 4 + buf[3]);
                const unsigned char type = buf[2];
                buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len));
                handle(type, data);
            }
        }
    }

private:
    void handle(unsigned char type, const Bytes& d)
    {
        if (type == 0x85) {
            take_row(d);
            return;
        }
        requests_.push_back(hex_byte(type));
        const auto one = [&](int v) { return Bytes{static_cast<unsigned char>(v)}; };
        const int arg = d.empty() ? 0 : d[0];
        Bytes out;
        switch (type) {
        case 0x40: {  // GET_INFO
            Bytes value = one(1);
            if (arg == 11) value = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x42, 0x17, 0x01};
            if (arg == 9) value = {0x01, 0x9A};
            if (arg == 12) value = {0x00, 0x64};
            if (arg == 10) value = one(4);
            out = packet(static_cast<unsigned char>(0x40 + arg), value);
            break;
        }
        case 0xDC:
            ++heartbeats_;
            out = packet(0xDD, {0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(opt_.lid_open ? 1 : 0),
                                static_cast<unsigned char>(opt_.battery), static_cast<unsigned char>(opt_.no_paper ? 1 : 0), 1});
            std::cerr << "simulator: heartbeat " << heartbeats_ << std::endl;
            break;
        case 0x1A: out = packet(0x1B, one(0)); break;
        case 0x21: density_ = arg; out = packet(0x31, one(1)); break;
        case 0x23: label_type_ = arg; out = packet(0x33, one(1)); break;
        case 0x01: out = packet(0x02, one(1)); break;
        case 0x03: out = packet(0x04, one(1)); break;
        case 0x13:
            if (d.size() == 4) {
                height_ = d[0] << 8 | d[1];
                width_ = d[2] << 8 | d[3];
                rows_.assign(static_cast<std::size_t>(height_), Bytes());
            }
            out = packet(0x14, one(1));
            break;
        case 0xE3: out = packet(0xE4, one(1)); break;
        case 0xF3:
            if (refusals_left_ > 0) {
                --refusals_left_;
                ++refused_;
                out = packet(0xF4, one(0));
            } else {
                out = packet(0xF4, one(1));
                finish_job();
            }
            break;
        case 0x20: out = packet(0x30, one(1)); break;
        case 0x15: out = packet(0x16, one(1)); break;
        case 0xA3: out = packet(0xB3, {0, 1, 100, 100}); break;
        default: out = packet(0x00, {}); break;
        }
        if (opt_.error_on == type) out = packet(0xDB, one(0));
        if (opt_.garbage) out = {0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x08};
        if (opt_.echo) out = packet(type, d);
        if (!opt_.silent) reply(out);
    }

    void take_row(const Bytes& d)
    {
        ++rows_seen_;
        if (d.size() >= 6) {
            const int y = d[0] << 8 | d[1];
            if (y >= 0 && y < height_) rows_[static_cast<std::size_t>(y)] = Bytes(d.begin() + 6, d.end());
        }
        if (opt_.hang_up_after_rows >= 0 && rows_seen_ >= opt_.hang_up_after_rows) {
            // The printer is unplugged: both ends of the line go away.
            std::cerr << "simulator: hanging up after " << rows_seen_ << " rows" << std::endl;
            ::close(master_);
            ::close(keep_);
            std::exit(0);
        }
    }

    void reply(const Bytes& out)
    {
        if (opt_.latency_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(opt_.latency_ms));
        if (opt_.split_replies && out.size() > 3) {
            write_all(out.data(), 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            write_all(out.data() + 3, out.size() - 3);
        } else {
            write_all(out.data(), out.size());
        }
    }

    void write_all(const unsigned char* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(master_, p, n);
            if (w < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    void finish_job()
    {
        ++jobs_;
        const QString base = QDir(opt_.out_dir).filePath(QStringLiteral("job-%1").arg(jobs_));
        QImage img(width_, height_, QImage::Format_Mono);
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        img.fill(1);
        int received = 0;
        const int nbytes = (width_ + 7) / 8, pad = nbytes * 8 - width_;
        for (int y = 0; y < height_; ++y) {
            const Bytes& row = rows_[static_cast<std::size_t>(y)];
            if (row.empty()) continue;
            ++received;
            for (int x = 0; x < width_; ++x) {
                const int bit = pad + x;
                if (bit / 8 < static_cast<int>(row.size()) && (row[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))))
                    img.setPixel(x, y, 0);
            }
        }
        if (width_ > 0 && height_ > 0) img.save(base + QStringLiteral(".png"), "PNG");
        const nlohmann::ordered_json summary = {
            {"job", jobs_},          {"width", width_},         {"height", height_},
            {"rows_received", received}, {"rows_missing", height_ - received},
            {"density", density_},   {"label_type", label_type_}, {"end_print_refusals", refused_},
            {"requests", requests_},
        };
        std::ofstream(base.toStdString() + ".json") << summary.dump(2) << "\n";
        std::cerr << "simulator: job " << jobs_ << " written" << std::endl;
        requests_.clear();
        refused_ = 0;
        refusals_left_ = opt_.end_print_refusals;
    }

    SimulatorOptions opt_;
    int master_, keep_;
    std::vector<std::string> requests_;
    std::vector<Bytes> rows_;
    int width_ = 0, height_ = 0, density_ = 0, label_type_ = 0;
    int rows_seen_ = 0, jobs_ = 0, refusals_left_ = 0, refused_ = 0, heartbeats_ = 0;
};

}  // namespace

int run_printer_simulator(const SimulatorOptions& options)
{
    if (!QDir().mkpath(options.out_dir)) {
        std::cerr << "simulate-printer: cannot create " << options.out_dir.toStdString() << std::endl;
        return 1;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::cerr << "simulate-printer: no pseudo-terminal: " << std::strerror(errno) << std::endl;
        return 1;
    }
    const char* name = ptsname(master);
    // Holding the device end open keeps the line up between print attempts
    // (otherwise every close would hang it up); raw, so nothing is echoed.
    const int keep = ::open(name, O_RDWR | O_NOCTTY);
    termios t{};
    if (keep < 0 || tcgetattr(keep, &t) != 0) {
        std::cerr << "simulate-printer: cannot open " << name << ": " << std::strerror(errno) << std::endl;
        return 1;
    }
    cfmakeraw(&t);
    tcsetattr(keep, TCSANOW, &t);
    std::cout << name << std::endl;
    Simulator(options, master, keep).serve();
    return 0;
}

}  // namespace kestrova::tools
