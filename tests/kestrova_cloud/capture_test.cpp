#include "capture.h"

#include "cloud_context/platform/playback/playback_screen.h"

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
}

using context::platform::PlaybackNode;
using context::platform::PlaybackScreen;
using context::platform::PlaybackWindow;

std::shared_ptr<context::AccessibilityReader> screen_showing(std::vector<const char*> names, const char* title = "")
{
    PlaybackWindow w;
    w.title = title;
    w.root.name = "Browser";
    PlaybackNode page{"Page", true, false, {}, {}};
    for (const char* n : names) page.children.push_back({n, false, false, {}, {}});
    w.root.children.push_back(page);
    return std::make_shared<context::AccessibilityReader>(PlaybackScreen(w).factory());
}

TEST(Capture, ExtensionFirstThenTheScreen)
{
    const auto jane_on_screen = screen_showing({"Patient: CITIZEN, Jane", "DOB: 04/07/1961", "Allergies: nil", "x", "y"});
    const auto nobody_on_screen = screen_showing({"Inbox", "Appointments", "Reports", "Settings", "Help"});
    const struct {
        const char* what;
        const char* snapshot;  // nullptr: none
        std::shared_ptr<context::AccessibilityReader> screen;
        QString name, source;
        QStringList notes;
        const char* console;
    } cases[] = {
        {"a fresh snapshot with a patient", PAGE, nobody_on_screen, "Jane Citizen", "extension/banner:labelled-field", {}, ""},
        {"no snapshot: the screen finds the patient", nullptr, jane_on_screen, "Jane Citizen", "uia/banner:labelled-field",
         {}, ""},
        {"a snapshot without a patient is dropped", "Appointments\nInbox\n", jane_on_screen, "Jane Citizen",
         "uia/banner:labelled-field", {}, ""},
        {"nobody anywhere: the TIP", nullptr, nobody_on_screen, "", "none",
         {"no local source could identify a patient", TIP_NOTE}, ""},
        // The user learns why no one was offered: the page is a list.
        {"an appointment book in the snapshot", "Time\tPatient\tDOB\tType\n08:30\tNG, Winnie\t19/08/1987\tStandard\n"
         "08:45\tABERNETHY, Colin\t22/12/1939\tLong\n",
         nobody_on_screen, "", "none",
         {"the page lists several people and none is marked as the open record",
          "no local source could identify a patient", TIP_NOTE},
         ""},
        {"two records on the screen", nullptr,
         screen_showing({"Patient: Harriet Lowell   DOB: 10/10/1970", "Patient: Gideon Marsh   DOB: 12/12/1945", "x"}), "",
         "none",
         {"no local source could identify a patient",
          "several people are named as the patient on this page (Harriet Lowell, Gideon Marsh): open one patient's "
          "record, or type the details",
          TIP_NOTE},
         ""},
        {"screen reading not set up: a failed capture", nullptr, nullptr, "", "error",
         {"capture failed: screen reading is not set up"}, "[Cloud] capture failed: screen reading is not set up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store s;
        if (c.snapshot) s.put(c.snapshot, "");
        test::RecordingConsole console;
        const auto rec = capture_patient(s.store, TODAY, console, c.screen);
        EXPECT_EQ(rec.name, c.name);
        EXPECT_EQ(rec.source, c.source);
        EXPECT_EQ(rec.notes, c.notes);
        EXPECT_EQ(console.text(), c.console);
    }
}

TEST(Capture, AHungBrowserGivesTheTimeoutRecordAndTheLateResultIsDropped)
{
    PlaybackWindow hung;
    hung.title = "CITIZEN, Jane - Chrome";
    hung.root = {"Browser", false, false, {{"Patient: CITIZEN, Jane", false, false, {}, {}}}, {}};
    hung.bulk_blocks = std::chrono::milliseconds(1500);
    auto screen = std::make_shared<context::AccessibilityReader>(PlaybackScreen(hung).factory());
    Store s;
    test::RecordingConsole console;
    const auto rec = capture_patient(s.store, TODAY, console, screen, 0.4);
    EXPECT_EQ(rec.source, "timeout");
    EXPECT_TRUE(rec.name.isEmpty());
    EXPECT_EQ(rec.notes, QStringList{"the browser did not respond within 0 seconds - type the details below"});
    EXPECT_EQ(console.lines(), std::vector<std::string>{"[Cloud] capture timed out"});
    // The worker goes on and ends by itself; a second capture starts its own.
    const auto again = capture_patient(s.store, TODAY, console, screen, 0.4);
    EXPECT_EQ(again.source, "timeout");
}

}  // namespace
