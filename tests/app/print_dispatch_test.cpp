#include "app/print_dispatch.h"
#include "tavrix/errors.h"

#include "fake_transport.h"

#include "recording_console.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::tavrix;
using kestrova::test::FakeTransport;
using kestrova::test::hex;

namespace {

QByteArray reply(std::uint8_t type, const char* data) { return Packet(type, hex(data)).to_bytes(); }

// Hands out one scripted link and notes when it is released (port closed).
struct Rig {
    std::vector<QByteArray> script;
    FakeTransport* link = nullptr;
    bool closed = false;
    std::vector<QByteArray> written;
    std::vector<double> pauses;

    TransportFactory factory()
    {
        return [this](const QString&) -> std::unique_ptr<BaseTransport> {
            struct Watched : FakeTransport {
                Rig* rig;
                ~Watched() override
                {
                    rig->closed = true;
                    rig->written = written;
                }
            };
            auto t = std::make_unique<Watched>();
            t->rig = this;
            t->replies.assign(script.begin(), script.end());
            link = t.get();
            return t;
        };
    }
    Pause pause()
    {
        return [this](double s) { pauses.push_back(s); };
    }
};

QImage small_label()
{
    QImage img(16, 2, QImage::Format_Mono);
    img.fill(1);
    return img;
}

std::vector<QByteArray> job_replies()
{
    return {reply(0x31, "01"), reply(0x33, "01"), reply(0x02, "01"), reply(0x04, "01"),
            reply(0x14, "01"), reply(0xE4, "01"), reply(0xF4, "01")};
}

TEST(PrintDispatch, WakeUpQueriesGoFirstAndTheirFailuresAreSwallowed)
{
    Rig rig;
    // Serial number answered, heartbeat answered with the error reply.
    rig.script = {reply(0x4B, "0102"), reply(0xDB, "")};
    for (const QByteArray& r : job_replies()) rig.script.push_back(r);
    kestrova::test::RecordingConsole console;
    print_to_printer(small_label(), "COM4", true, rig.factory(), rig.pause(), console);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"[Print] First print this session - waking printer first"});
    ASSERT_GE(rig.written.size(), 3u);
    EXPECT_EQ(rig.written[0], hex("55 55 40 01 0B 4A AA AA"));
    EXPECT_EQ(rig.written[1], hex("55 55 DC 01 01 DC AA AA"));
    EXPECT_EQ(rig.written[2], hex("55 55 21 01 03 23 AA AA"));
    EXPECT_EQ(rig.pauses.front(), 0.3);  // the settle pause before the density command
    EXPECT_TRUE(rig.closed);
}

TEST(PrintDispatch, SilentPrinterFailsWithThePortClosed)
{
    Rig rig;
    kestrova::test::RecordingConsole console;
    EXPECT_THROW(print_to_printer(small_label(), "COM4", true, rig.factory(), rig.pause(), console), PrinterError);
    EXPECT_TRUE(rig.closed);
    // Two wake-up queries and the density command, six reads each.
    EXPECT_EQ(rig.written.size(), 3u);
    EXPECT_EQ(std::count(rig.pauses.begin(), rig.pauses.end(), 0.1), 18);
}

TEST(PrintDispatch, NoWakeUpWithoutBeingAsked)
{
    Rig rig;
    rig.script = job_replies();
    kestrova::test::RecordingConsole console;
    print_to_printer(small_label(), "COM4", false, rig.factory(), rig.pause(), console);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(rig.written[0], hex("55 55 21 01 03 23 AA AA"));
}

TEST(PrintDispatch, AnUnopenablePortFailsWithItsMessage)
{
    try {
        print_to_printer(small_label(), "/nonexistent/port", false);
        ADD_FAILURE() << "printed";
    } catch (const PrinterError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/port"), std::string::npos) << e.what();
    }
}

// A byte stream that hands out what a read asks for and no more, as the
// serial link does; it notes every read's length.
struct Stream : BaseTransport {
    QByteArray pending;
    std::vector<int> asked;
    QByteArray read(int length) override
    {
        asked.push_back(length);
        const QByteArray piece = pending.left(length);
        pending.remove(0, piece.size());
        return piece;
    }
    void write(const QByteArray&) override {}
};

TEST(PrinterStatusQuery, OneHeartbeatReadAPacketAtATimeAndStoppedForAPrint)
{
    const struct Case {
        const char* what;
        QByteArray replies;
        int stop_after_reads;  // -1: never asked to stop
        std::optional<Heartbeat> expected;  // none: QueryStopped
        bool opened;
        std::vector<int> reads;
    } cases[] = {
        // A 1024-byte read would hold the port for the link's whole read
        // time-out even when the printer answers at once.
        {"answers", reply(0xDD, "00 00 00 00 00 00 00 00 00 01 03 00 01"), -1, Heartbeat{1, 3, 0, 1}, true, {4, 16}},
        {"a print waits before the port is opened", {}, 0, std::nullopt, false, {}},
        {"a print waits while the printer is silent", {}, 2, std::nullopt, true, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream* link = nullptr;
        bool opened = false;
        std::vector<int> reads;
        const TransportFactory open = [&](const QString&) -> std::unique_ptr<BaseTransport> {
            opened = true;
            struct Noted : Stream {
                std::vector<int>* out;
                ~Noted() override { *out = asked; }
            };
            auto t = std::make_unique<Noted>();
            t->out = &reads;
            t->pending = c.replies;
            link = t.get();
            return t;
        };
        const StopAsked stop = [&] { return c.stop_after_reads >= 0 && (link ? int(link->asked.size()) : 0) >= c.stop_after_reads; };
        if (c.expected) {
            EXPECT_EQ(read_heartbeat("COM7", stop, open, [](double) {}), *c.expected);
        } else {
            EXPECT_THROW(read_heartbeat("COM7", stop, open, [](double) {}), QueryStopped);
        }
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(reads, c.reads);  // read back when the link was released, so the port was closed
    }
}

TEST(PrinterStatusQuery, ASilentPrinterFailsAfterItsReads)
{
    Rig rig;
    EXPECT_THROW(read_heartbeat("COM7", [] { return false; }, rig.factory(), rig.pause()), PrinterError);
    EXPECT_TRUE(rig.closed);
    EXPECT_EQ(rig.written, std::vector<QByteArray>{hex("55 55 DC 01 01 DC AA AA")});
}

}  // namespace
