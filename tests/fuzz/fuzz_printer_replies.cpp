// Whatever the printer sends back: the client's receive path and reply
// readers, fed by a fake link, never crash and never wait past their bounds
// (the pause is free and the clock jumps, so a wait loop ends at once).
#include "tavrix/errors.h"
#include "tavrix/printer_client.h"

#include "fake_transport.h"

#include <cstddef>
#include <cstdint>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the request; the rest arrives in pieces cut at
    // every 0x55 0x55 start marker the input holds, as a serial link delivers it.
    const std::uint8_t which = data[0];
    test::FakeTransport link;
    QByteArray piece;
    for (std::size_t i = 1; i < size; ++i) {
        piece.append(static_cast<char>(data[i]));
        if (piece.size() >= 2 && piece.endsWith("\x55\x55")) {
            link.replies.push_back(piece.left(piece.size() - 2));
            piece = "\x55\x55";
        }
    }
    link.replies.push_back(piece);
    double now = 0;
    tavrix::PrinterClient client(link, [](double) {}, [&now] { return now += 1.0; });
    try {
        switch (which % 6) {
        case 0: (void)client.heartbeat(); break;
        case 1: (void)client.get_info(tavrix::InfoEnum::BATTERY); break;
        case 2: (void)client.get_rfid(); break;
        case 3: (void)client.get_print_status(); break;
        case 4: (void)client.start_print(); break;
        default: (void)client.end_print(); break;
        }
    } catch (const tavrix::PrinterError&) {
        // A clear failure is a fine answer to garbage.
    }
    return 0;
}
