#include "print_dispatch.h"

#include "tavrix/serial_transport.h"

#include <algorithm>


namespace kestrova::app {

TransportFactory serial_transports()
{
    return [](const QString& port) -> std::unique_ptr<tavrix::BaseTransport> {
        return std::make_unique<tavrix::SerialTransport>(port);
    };
}

void wake_niimbot(tavrix::PrinterClient& client, const tavrix::Pause& pause)
{
    for (int pass = 0; pass < WAKE_PASSES; ++pass) {
        try {
            try {
                client.get_info(tavrix::DEVICESERIAL);
            } catch (...) {
            }
            try {
                client.heartbeat();
            } catch (...) {
            }
            pause(WAKE_SETTLE_S);
            return;
        } catch (...) {
            // Only a failure outside the two queries gets here.
            if (pass + 1 < WAKE_PASSES) {
                try {
                    pause(WAKE_RETRY_S);
                } catch (...) {
                }
            }
        }
    }
}

void print_to_niimbot(const QImage& image, const QString& port, bool wake_first, const TransportFactory& open,
                      const tavrix::Pause& pause, app::Console& console, const tavrix::Elapsed& elapsed)
{
    const std::unique_ptr<tavrix::BaseTransport> link = open(port);
    tavrix::PrinterClient client(*link, pause, elapsed);
    if (wake_first) {
        console.line("[Print] First print this session - waking printer first");
        wake_niimbot(client, pause);
    }
    client.print_image(image, tavrix::PRINT_DENSITY);
}

namespace {

// A link that hands the client one packet per read: the header, then as many
// bytes as its length byte announces. Every read and write first asks
// whether a print wants the port.
class StoppableLink : public tavrix::BaseTransport {
public:
    StoppableLink(tavrix::BaseTransport& inner, const StopAsked& stop_asked) : inner_(inner), stop_asked_(stop_asked) {}
    QByteArray read(int length) override
    {
        check();
        constexpr int HEAD = 4;  // two start bytes, the type, the length
        QByteArray got = inner_.read(std::min(length, HEAD));
        // Not stopped half-way through a packet: the rest would wait in the
        // line and break the framing of the print's first reply. A whole
        // stale packet is harmless: the print's client drops it.
        if (got.size() == HEAD && static_cast<unsigned char>(got[0]) == 0x55 && static_cast<unsigned char>(got[1]) == 0x55)
            got += inner_.read(static_cast<unsigned char>(got[3]) + 3);  // data, checksum, two end bytes
        return got;
    }
    void write(const QByteArray& data) override
    {
        check();
        inner_.write(data);
    }
    void check() const
    {
        if (stop_asked_ && stop_asked_()) throw QueryStopped();
    }

private:
    tavrix::BaseTransport& inner_;
    const StopAsked& stop_asked_;
};

}  // namespace

tavrix::Heartbeat read_heartbeat(const QString& port, const StopAsked& stop_asked, const TransportFactory& open,
                                 const tavrix::Pause& pause, const tavrix::Elapsed& elapsed)
{
    if (stop_asked && stop_asked()) throw QueryStopped();
    const std::unique_ptr<tavrix::BaseTransport> link = open(port);
    StoppableLink stoppable(*link, stop_asked);
    tavrix::PrinterClient client(
        stoppable,
        [&](double seconds) {
            stoppable.check();
            pause(seconds);
        },
        elapsed);
    return client.heartbeat();
}

}  // namespace kestrova::app
