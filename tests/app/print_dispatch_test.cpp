#include "app/print_dispatch.h"
#include "tavrix/errors.h"

#include "fake_transport.h"

#include "recording_console.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::tavrix;
using kestrova::test::FakeTransport;
using kestrova::test::hex;

namespace {

QByteArray reply(std::uint8_t type, const char* data) { return NiimbotPacket(type, hex(data)).to_bytes(); }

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
    print_to_niimbot(small_label(), "COM4", true, rig.factory(), rig.pause(), console);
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
    EXPECT_THROW(print_to_niimbot(small_label(), "COM4", true, rig.factory(), rig.pause(), console), PrinterError);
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
    print_to_niimbot(small_label(), "COM4", false, rig.factory(), rig.pause(), console);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(rig.written[0], hex("55 55 21 01 03 23 AA AA"));
}

TEST(PrintDispatch, AnUnopenablePortFailsWithItsMessage)
{
    try {
        print_to_niimbot(small_label(), "/nonexistent/port", false);
        ADD_FAILURE() << "printed";
    } catch (const PrinterError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/port"), std::string::npos) << e.what();
    }
}

}  // namespace
