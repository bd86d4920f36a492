#include "capture.h"

#include "fake_clock.h"
#include "qt_print.h"
#include "recording_console.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;

namespace {

const context::FixedToday TODAY(QDate(2026, 6, 15));

struct Store {
    test::FakeClock clock;
    snapshot::SnapshotStore store{clock};
    void put(const char* text, const char* title, bool focused = true)
    {
        store.put(std::make_shared<snapshot::Snapshot>("https://pms.example/patient", title, text, focused, clock));
    }
};

const char* PAGE = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\n";

TEST(Capture, ExtensionSourceAndTheTitleCrossCheck)
{
    // The rules themselves are the recogniser's (cross_check_test); here the
    // capture must apply them to the snapshot's title.
    Store s;
    s.put(PAGE, "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome");
    auto rec = capture_from_extension(s.store, TODAY);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->name, "Jane Citizen");
    EXPECT_EQ(rec->source, "extension/banner:labelled-field");
    EXPECT_NEAR(rec->confidence, 0.99, 1e-9);  // 0.98 + 0.05, capped
    EXPECT_EQ(rec->notes, QStringList{"confirmed by page title"});

    Store d;
    d.put(PAGE, "SMITH, John - Helix - Google Chrome");
    rec = capture_from_extension(d.store, TODAY);
    EXPECT_TRUE(rec->disputed);
    EXPECT_NEAR(rec->confidence, 0.55, 1e-9);
    EXPECT_EQ(rec->notes, QStringList{"DISPUTED: page title says 'John Smith'"});

    Store untitled;
    untitled.put(PAGE, "");
    EXPECT_NEAR(capture_from_extension(untitled.store, TODAY)->confidence, 0.98, 1e-9);
}

TEST(Capture, AgeFocusAndFallback)
{
    Store s;
    s.put(PAGE, "", false);
    s.clock.advance(25);
    auto rec = capture_from_extension(s.store, TODAY);
    EXPECT_EQ(rec->notes, (QStringList{"snapshot is 25s old", "page was not the focused tab - check carefully"}));

    Store ten;
    ten.put(PAGE, "");
    ten.clock.advance(10);
    EXPECT_EQ(capture_from_extension(ten.store, TODAY)->notes, QStringList{});

    Store nameless;
    nameless.put("Appointments\nInbox\n", "");
    EXPECT_EQ(capture_from_extension(nameless.store, TODAY)->source, "extension");

    Store empty;
    EXPECT_FALSE(capture_from_extension(empty.store, TODAY).has_value());
    test::RecordingConsole console;
    const auto none = capture_patient(empty.store, TODAY, console);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_EQ(none.source, "none");
    EXPECT_TRUE(none.notes.contains(TIP_NOTE));
}

}  // namespace
