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

void wake_printer(tavrix::PrinterClient& client, const tavrix::Pause& pause)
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

void print_to_printer(const QImage& image, const QString& port, bool wake_first, const TransportFactory& open,
                      const tavrix::Pause& pause, app::Console& console, const tavrix::Elapsed& elapsed)
{
    const std::unique_ptr<tavrix::BaseTransport> link = open(port);
    tavrix::PrinterClient client(*link, pause, elapsed);
    if (wake_first) {
        console.line("[Print] First print this session - waking printer first");
        wake_printer(client, pause);
    }
    client.print_image(image, tavrix::PRINT_DENSITY);
}

tavrix::Heartbeat read_heartbeat(const QString& port, const StopAsked& stop_asked, const TransportFactory& open,
                                 const tavrix::Pause& pause, const tavrix::Elapsed& elapsed)
{
    if (stop_asked && stop_asked()) throw QueryStopped();
    const std::unique_ptr<tavrix::BaseTransport> link = open(port);
    // Replies a packet at a time, so that a printer that answers holds its
    // port for milliseconds; every read, write and pause first asks whether a
    // print wants the port.
    tavrix::PacketAtATimeLink stoppable(*link, [&] {
        if (stop_asked && stop_asked()) throw QueryStopped();
    });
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
