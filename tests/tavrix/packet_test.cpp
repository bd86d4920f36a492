#include "tavrix/errors.h"
#include "tavrix/packet.h"

#include "fake_transport.h"

#include <gtest/gtest.h>

using namespace kestrova::tavrix;
using kestrova::test::FakeTransport;
using kestrova::test::hex;

namespace {

TEST(Packet, WireFormOfKnownPackets)
{
    const QByteArray blank_row = QByteArray::fromHex("000000000001") + QByteArray(48, '\0');
    const struct {
        std::uint8_t type;
        QByteArray data;
        QByteArray wire;
    } cases[] = {
        {GET_INFO, hex("0B"), hex("55 55 40 01 0B 4A AA AA")},
        {HEARTBEAT, hex("01"), hex("55 55 DC 01 01 DC AA AA")},
        {SET_LABEL_DENSITY, hex("03"), hex("55 55 21 01 03 23 AA AA")},
        {SET_LABEL_DENSITY, hex("05"), hex("55 55 21 01 05 25 AA AA")},
        {END_PRINT, hex("01"), hex("55 55 F3 01 01 F3 AA AA")},
        {SET_DIMENSION, hex("00F00180"), hex("55 55 13 04 00 F0 01 80 66 AA AA")},
        {IMAGE_ROW_TYPE, blank_row, hex("55 55 85 36") + blank_row + hex("B2 AA AA")},
        {0x42, QByteArray(), hex("55 55 42 00 42 AA AA")},  // empty payload: checksum is the type
    };
    for (const auto& c : cases) {
        const Packet p(c.type, c.data);
        EXPECT_EQ(p.to_bytes().toHex(' '), c.wire.toHex(' ')) << int(c.type);
        EXPECT_EQ(Packet::from_bytes(c.wire), p) << int(c.type);
    }
    EXPECT_EQ(Packet(IMAGE_ROW_TYPE, blank_row).to_bytes().size(), 61);
}

TEST(Packet, ParsesAnAcknowledgementAndRejectsBadFraming)
{
    const Packet ack = Packet::from_bytes(hex("55 55 F4 01 01 F4 AA AA"));
    EXPECT_EQ(ack.type, 244);
    EXPECT_EQ(ack.data, hex("01"));
    for (const char* bad : {"55 55 F4 01 01 F5 AA AA", "55 55 F4 01 01 F4 AA AB", "54 55 F4 01 01 F4 AA AA",
                            "55 55 F4 02 01 F4 AA AA", "55 55 AA"}) {
        try {
            Packet::from_bytes(hex(bad));
            ADD_FAILURE() << bad << " parsed";
        } catch (const FramingError& e) {
            EXPECT_STREQ(e.what(), "The printer's reply could not be understood.") << bad;
        }
    }
}

TEST(Packet, PayloadAsNumberAndOversizePayload)
{
    EXPECT_EQ(packet_to_int(Packet(0, hex("012C"))), 300u);
    EXPECT_EQ(packet_to_int(Packet(0, hex("000001"))), 1u);
    EXPECT_EQ(packet_to_int(Packet(0, {})), 0u);
    EXPECT_THROW(Packet(0, QByteArray(256, 'x')).to_bytes(), PrinterError);
    EXPECT_EQ(Packet(64, hex("0b")).to_text(), "<Packet type=64 data=0b>");
}

}  // namespace
