#include "tavrix/errors.h"
#include "tavrix/printer_client.h"

#include "fake_transport.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace kestrova::tavrix;
using kestrova::test::FakeTransport;
using kestrova::test::hex;

namespace {

QByteArray reply(std::uint8_t type, const char* data) { return Packet(type, hex(data)).to_bytes(); }

struct Rig {
    FakeTransport link;
    std::vector<double> pauses;
    double now = 0.0;  // moves with the pauses only
    PrinterClient client{link, [this](double s) { pauses.push_back(s), now += s; }, [this] { return now; }};
};

QImage blank_raster(int w, int h)
{
    QImage image(w, h, QImage::Format_Mono);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    image.fill(1);
    return image;
}

TEST(PrinterClient, ReadingReplies)
{
    const QByteArray ack = reply(0x31, "01");
    const struct {
        const char* name;
        std::vector<QByteArray> reads;
        bool fails;
        int reads_used;
        int pauses;  // of 0.1 s: one after every read that did not bring the reply
    } cases[] = {
        {"reply at once", {ack}, false, 1, 0},
        {"reply in two pieces", {ack.left(3), ack.mid(3)}, false, 2, 1},
        {"status packet before the reply is dropped", {reply(0xDD, "00") + ack}, false, 1, 0},
        {"other packet after the reply is dropped", {ack + reply(0x99, "")}, false, 1, 0},
        {"error reply before the reply", {reply(0xDB, "") + ack}, true, 1, 0},
        {"error reply after the reply", {ack + reply(0xDB, "")}, true, 1, 0},
        {"not-implemented reply", {reply(0x00, "")}, true, 1, 0},
        {"reply after five silent reads", {{}, {}, {}, {}, {}, ack}, false, 6, 5},
        {"six silent reads", {}, true, 6, 6},
        {"garbage fails the framing", {hex("01 02 03 00 05 06 07 08")}, true, 1, 0},
        {"garbage that announces a long packet waits for it", {hex("01 02 03 04 05 06 07 08")}, true, 6, 6},
        {"reply without payload", {reply(0x31, "")}, true, 1, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.link.replies.assign(c.reads.begin(), c.reads.end());
        bool failed = false;
        try {
            EXPECT_TRUE(rig.client.set_label_density(3)) << c.name;
        } catch (const PrinterError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << c.name;
        EXPECT_EQ(rig.link.reads, c.reads_used) << c.name;
        EXPECT_EQ(rig.pauses, std::vector<double>(static_cast<std::size_t>(c.pauses), 0.1)) << c.name;
        ASSERT_EQ(rig.link.written.size(), 1u) << c.name;
        EXPECT_EQ(rig.link.written[0], hex("55 55 21 01 03 23 AA AA")) << c.name;
    }
}

TEST(PrinterClient, NoReplyIsNullForInfoAndAFailureElsewhere)
{
    Rig rig;
    EXPECT_FALSE(rig.client.get_info(DEVICESERIAL).isValid());
    EXPECT_EQ(rig.link.reads, 6);
    try {
        rig.client.heartbeat();
        ADD_FAILURE() << "heartbeat without reply passed";
    } catch (const PrinterError& e) {
        EXPECT_STREQ(e.what(), NO_REPLY_MESSAGE);
    }
    EXPECT_THROW(rig.client.start_print(), PrinterError);
}

TEST(PrinterClient, OutOfRangeSettingsSendNothing)
{
    Rig rig;
    EXPECT_THROW(rig.client.set_label_density(0), PrinterError);
    EXPECT_THROW(rig.client.set_label_density(6), PrinterError);
    EXPECT_THROW(rig.client.set_label_type(0), PrinterError);
    EXPECT_THROW(rig.client.set_label_type(4), PrinterError);
    EXPECT_TRUE(rig.link.written.empty());
}

TEST(PrinterClient, InfoValues)
{
    const struct {
        InfoEnum key;
        const char* payload;
        QVariant expected;
    } cases[] = {
        {SOFTVERSION, "019A", 4.1},
        {HARDVERSION, "0064", 1.0},
        {DEVICESERIAL, "1234AB", QString("1234ab")},
        {BATTERY, "04", QVariant::fromValue<qulonglong>(4)},
        {DEVICETYPE, "0100", QVariant::fromValue<qulonglong>(256)},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.link.replies.push_back(reply(static_cast<std::uint8_t>(0x40 + c.key), c.payload));
        EXPECT_EQ(rig.client.get_info(c.key), c.expected) << int(c.key);
        EXPECT_EQ(rig.link.written[0], Packet(GET_INFO, QByteArray(1, char(c.key))).to_bytes());
    }
}

TEST(PrinterClient, HeartbeatFieldsByPayloadLength)
{
    using H = Heartbeat;
    const std::optional<int> null;
    const struct {
        int length;
        H expected;
    } cases[] = {
        {20, {null, null, 18, 19}}, {19, {15, 16, 17, 18}}, {13, {9, 10, 11, 12}},
        {12, {null, null, null, null}}, {10, {8, 9, null, 8}}, {9, {8, null, null, null}},
    };
    for (const auto& c : cases) {
        Rig rig;
        QByteArray payload;
        for (int i = 0; i < c.length; ++i) payload.append(char(i));  // byte i holds i
        rig.link.replies.push_back(Packet(0xDD, payload).to_bytes());
        EXPECT_EQ(rig.client.heartbeat(), c.expected) << c.length;
    }
}

TEST(PrinterClient, TagAndPrintStatusReplies)
{
    {
        Rig rig;
        rig.link.replies.push_back(reply(0x1B, "0102030405060708 03 414243 02 5859 0100 0020 07"));
        const auto tag = rig.client.get_rfid();
        ASSERT_TRUE(tag.has_value());
        EXPECT_EQ(*tag, (RfidTag{"0102030405060708", "ABC", "XY", 32, 256, 7}));
    }
    {
        Rig rig;
        rig.link.replies.push_back(reply(0x1B, "00"));
        EXPECT_FALSE(rig.client.get_rfid().has_value());
    }
    for (const char* bad : {"0102030405060708 03 4142", "0102030405060708 01 41 01 42 0001 0002 07 FF",
                            "0102030405060708 01 FF 01 42 0001 0002 07"}) {
        Rig rig;
        rig.link.replies.push_back(reply(0x1B, bad));
        EXPECT_THROW(rig.client.get_rfid(), PrinterError) << bad;
    }
    {
        Rig rig;
        rig.link.replies.push_back(reply(0xB3, "012C 05 06"));
        EXPECT_EQ(rig.client.get_print_status(), (PrintStatus{300, 5, 6}));
    }
    {
        Rig rig;
        rig.link.replies.push_back(reply(0xB3, "012C05"));
        EXPECT_THROW(rig.client.get_print_status(), PrinterError);
    }
}

TEST(PrinterClient, PrintSequenceWithEndPrintRefusedThreeTimes)
{
    Rig rig;
    for (const auto& [type, data] : std::vector<std::pair<int, const char*>>{
             {0x31, "01"}, {0x33, "01"}, {0x02, "01"}, {0x04, "01"}, {0x14, "00"}, {0xE4, "01"},
             {0xF4, "00"}, {0xF4, "00"}, {0xF4, "00"}, {0xF4, "01"}})
        rig.link.replies.push_back(reply(static_cast<std::uint8_t>(type), data));
    QImage image(384, 240, QImage::Format_Mono);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    image.fill(1);
    image.setPixel(0, 5, 0);  // ink at both ends of row 5
    image.setPixel(383, 5, 0);
    rig.client.print_image(image);

    std::vector<int> commands;
    std::vector<int> rows;
    for (const QByteArray& w : rig.link.written) {
        const Packet p = Packet::from_bytes(w);
        if (p.type != IMAGE_ROW_TYPE) {
            commands.push_back(p.type);
            continue;
        }
        rows.push_back(static_cast<std::uint8_t>(p.data[0]) << 8 | static_cast<std::uint8_t>(p.data[1]));
        EXPECT_EQ(p.data.size(), 54);
        EXPECT_EQ(p.data.mid(2, 4), hex("00000001"));
        const QByteArray bits = p.data.mid(6);
        const QByteArray expected = rows.back() == 5 ? hex("80") + QByteArray(46, '\0') + hex("01") : QByteArray(48, '\0');
        EXPECT_EQ(bits, expected) << rows.back();
    }
    // A false acknowledgement of the dimension does not stop the sequence.
    EXPECT_EQ(commands, (std::vector<int>{0x21, 0x23, 0x01, 0x03, 0x13, 0xE3, 0xF3, 0xF3, 0xF3, 0xF3}));
    EXPECT_EQ(rig.link.written[4], hex("55 55 13 04 00 F0 01 80 66 AA AA"));
    ASSERT_EQ(rows.size(), 240u);
    for (int y = 0; y < 240; ++y) EXPECT_EQ(rows[static_cast<std::size_t>(y)], y);
    EXPECT_EQ(rig.pauses, (std::vector<double>{0.3, 0.1, 0.1, 0.1}));
}

TEST(PrinterClient, EndPrintRefusedForeverFailsAfterTheBound)
{
    // Such a printer once kept the print waiting for ever.
    Rig rig;
    for (const auto& [type, data] : std::vector<std::pair<int, const char*>>{
             {0x31, "01"}, {0x33, "01"}, {0x02, "01"}, {0x04, "01"}, {0x14, "01"}, {0xE4, "01"}})
        rig.link.replies.push_back(reply(static_cast<std::uint8_t>(type), data));
    for (int i = 0; i < 1000; ++i) rig.link.replies.push_back(reply(0xF4, "00"));
    try {
        rig.client.print_image(blank_raster(384, 240));
        FAIL() << "a print whose end was never accepted returned";
    } catch (const PrinterError& e) {
        EXPECT_STREQ(e.what(), "The printer did not finish the label - check it and print again.");
    }
    // 0.3 s before the first END_PRINT, then 10 s of refusals.
    EXPECT_NEAR(rig.now, 0.3 + END_PRINT_TIMEOUT_S, 0.11);
}

TEST(PrinterClient, RastersTheJobFieldsCannotCarryAreRefusedBeforeSending)
{
    // No image; one row too many for the u16 fields; one dot too wide for a
    // row packet's length byte.
    const std::pair<int, int> sizes[] = {{0, 0}, {384, 65536}, {1993, 8}};
    for (const auto& [w, h] : sizes) {
        Rig rig;
        const QImage image = w && h ? blank_raster(w, h) : QImage();
        EXPECT_THROW(rig.client.print_image(image), PrinterError) << w << " x " << h;
        EXPECT_TRUE(rig.link.written.empty()) << w << " x " << h;
    }
}

TEST(PrinterClient, TheWidestRasterARowPacketCarries)
{
    // 1992 dots: 249 bytes of row and 6 of header fill the length byte exactly.
    EXPECT_EQ(RowEncoder(blank_raster(MAX_RASTER_WIDTH_DOTS, 1)).row(0).data.size(), 255);
}

TEST(PrinterClient, RowsOfAWidthThatIsNoMultipleOfEight)
{
    // Aligned to the last byte: the high bits of the first byte carry no pixel.
    QImage image(10, 1, QImage::Format_Mono);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    image.fill(1);
    image.setPixel(0, 0, 0);
    image.setPixel(9, 0, 0);
    EXPECT_EQ(RowEncoder(image).row(0).data.mid(6), hex("0201"));
}

TEST(PrinterClient, DebugLineSpelling)
{
    EXPECT_EQ(log_line("send", Packet(GET_INFO, hex("0B")).to_bytes()), "send: 55:55:40:01:0b:4a:aa:aa");
}

}  // namespace
