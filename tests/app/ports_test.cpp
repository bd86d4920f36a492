#include "app/ports.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::app;

namespace kestrova {
void PrintTo(const RankedPort& r, std::ostream* os)
{
    *os << "{" << r.score << ", " << r.device.toStdString() << ", \"" << r.description.toStdString() << "\"}";
}
}  // namespace kestrova

namespace {

TEST(Ports, Scores)
{
    const std::optional<quint16> none;
    const struct {
        PortInfo port;
        int score;
    } cases[] = {
        {{"COM1", "NIIMBOT B1 Printer", "", "", none}, 100},
        {{"COM1", "Label Printer B1", "", "", none}, 100},            // the word "b1"
        {{"COM1", "B1-Printer", "", "", none}, 0},                    // not a word of its own
        {{"COM1", "Printer", "Niim Tech", "", none}, 100},            // manufacturer text counts
        {{"COM1", "", "", "my b1", none}, 100},                       // product text counts
        {{"COM1", "USB-SERIAL CH340", "", "", 0x1A86}, 60},           // vendor beats the chip name
        {{"COM1", "USB-SERIAL CH340", "", "", none}, 55},
        {{"COM1", "USB Serial Device", "", "", 0x2341}, 40},
        {{"COM1", "CP2102 UART Bridge", "", "", none}, 40},
        {{"COM1", "Gadget", "", "", 0x2341}, 10},
        {{"COM1", "Communications Port", "", "", none}, 0},
        {{"COM1", "", "FTDI", "", 0x0403}, 60},
        {{"COM1", "", "", "", 0x10C4}, 60},
    };
    for (const auto& c : cases) EXPECT_EQ(printer_port_score(c.port), c.score) << c.port.description.toStdString();
}

TEST(Ports, RankingOrderAndListing)
{
    const std::vector<PortInfo> ports = {
        {"COM9", "USB Serial Device", "", "", std::nullopt},
        {"COM1", "Communications Port", "", "", std::nullopt},
        {"COM10", "USB Serial Device", "", "", std::nullopt},
        {"COM4", "NIIMBOT B1", "", "", 0x1A86},
    };
    EXPECT_EQ(rank_printer_ports(ports), (std::vector<RankedPort>{{100, "COM4", "NIIMBOT B1"},
                                                                   {40, "COM10", "USB Serial Device"},
                                                                   {40, "COM9", "USB Serial Device"}}));
    const auto listed = list_com_ports(ports);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[1], (std::pair<QString, QString>{"COM1", "Communications Port"}));
}

TEST(Ports, Resolution)
{
    const QStringList fallback{"COM3", "COM4", "COM5", "COM6"};
    const std::vector<PortInfo> ranked = {{"COM4", "USB Serial", "", "", std::nullopt},
                                          {"COM7", "CH340", "", "", 0x1A86}};
    const struct {
        QString setting, last_good;
        std::vector<PortInfo> ports;
        QStringList expected;
    } cases[] = {
        {"COM5", "", ranked, {"COM5"}},
        {"  com5 ", "COM7", ranked, {"com5"}},
        {"Auto", "", ranked, {"COM7", "COM4"}},
        {" AUTO ", "", ranked, {"COM7", "COM4"}},
        {"auto", "", ranked, {"COM7", "COM4"}},
        {"", "", ranked, {"COM7", "COM4"}},
        {"Auto", "COM4", ranked, {"COM4", "COM7"}},
        {"Auto", "COM12", ranked, {"COM7", "COM4"}},
        {"Auto", "COM8", {}, fallback},
        {"", "", {{"COM1", "Communications Port", "", "", std::nullopt}}, fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_printer_ports(c.setting, c.last_good, c.ports, fallback), c.expected)
            << c.setting.toStdString() << " / " << c.last_good.toStdString();
    EXPECT_FALSE(fallback_ports().isEmpty());
}

}  // namespace
