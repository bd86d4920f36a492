#include "app/capture.h"

#include "cloud_context/cross_check.h"
#include "cloud_context/platform/playback/playback_screen.h"
#include "cloud_context/provider.h"

#include "fake_clock.h"
#include "qt_print.h"
#include "recording_console.h"
#include "note_texts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <thread>

using namespace kestrova;
using namespace kestrova::app;

namespace {

const cloud_context::FixedToday TODAY(QDate(2026, 6, 15));
const cloud_context::PageReader READER(TODAY);

struct Store {
    test::FakeClock clock;
    snapshot_server::SnapshotStore store{clock};
    void put(const char* text, const char* title, bool focused = true)
    {
        store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/patient", title, text, focused, clock));
    }
};

const char* PAGE = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\n";

// A capture as the window starts one, run to its end.
cloud_context::PatientContext capture_patient(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader,
                                        Console& console, std::shared_ptr<cloud_context::AccessibilityReader> screen,
                                        double timeout_s = CAPTURE_TIMEOUT_S, const OnScreen& on_screen = {},
                                        std::chrono::milliseconds settle = PAGE_SETTLE_WAIT)
{
    CaptureService service(store, reader, console, std::move(screen), timeout_s, settle);
    std::optional<cloud_context::PatientContext> out;
    QObject::connect(&service, &CaptureService::captured, [&](const cloud_context::PatientContext& rec) { out = rec; });
    EXPECT_TRUE(service.capture(on_screen));
    QElapsedTimer waited;
    waited.start();
    while (!out && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(out.has_value()) << "the capture never ended";
    return out.value_or(cloud_context::PatientContext{});
}

TEST(Capture, ExtensionSourceAndTheTitleCrossCheck)
{
    // The rules themselves are the recogniser's (cross_check_test); here the
    // capture must apply them to the snapshot's title.
    // The title must be the one on screen now: the window's live title.
    Store s;
    s.put(PAGE, "CITIZEN, Jane (04/07/1961) - Helix");
    auto rec = capture_from_extension(s.store, READER, {"CITIZEN, Jane (04/07/1961) - Helix - Google Chrome"});
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->name, "Jane Citizen");
    EXPECT_EQ(rec->source, "extension/banner:labelled-field");
    EXPECT_NEAR(rec->confidence, 0.99, 1e-9);  // 0.98 + 0.05, capped
    EXPECT_EQ(cloud_context::note_texts(rec->notes), QStringList{"confirmed by page title"});

    Store d;
    d.put(PAGE, "SMITH, John - Helix");
    rec = capture_from_extension(d.store, READER, {"SMITH, John - Helix - Google Chrome"});
    EXPECT_TRUE(rec->disputed);
    EXPECT_NEAR(rec->confidence, 0.55, 1e-9);
    EXPECT_EQ(cloud_context::note_texts(rec->notes), QStringList{"DISPUTED: page title says 'John Smith'"});

    // Without the live title, a snapshot's own title confirms nothing: it
    // says what the page was when it was sent, not what is on screen.
    Store unknown;
    unknown.put(PAGE, "CITIZEN, Jane (04/07/1961) - Helix");
    rec = capture_from_extension(unknown.store, READER);
    EXPECT_NEAR(rec->confidence, 0.98, 1e-9);
    EXPECT_EQ(cloud_context::note_texts(rec->notes), QStringList{});

    Store untitled;
    untitled.put(PAGE, "");
    EXPECT_NEAR(capture_from_extension(untitled.store, READER)->confidence, 0.98, 1e-9);
}

// A page the user has left, or one still on its way, must never stand for the
// page on screen.
struct TabStore {
    test::FakeClock clock;
    snapshot_server::SnapshotStore store{clock};
    void put(long long tab, const char* text, const char* title, bool focused = true, bool changing = false)
    {
        store.put(std::make_shared<snapshot_server::Snapshot>("https://pms.example/p", title, text, focused,
                                                       snapshot_server::TabRef{"b", 1, tab}, changing, clock));
    }
};

const char* PAGE_B = "Patient: OKAFOR, Tomas\nDOB: 17/03/1988\n";

TEST(Capture, OnlyTheSnapshotTheWindowShowsIsUsed)
{
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::function<void(TabStore&)> posts;
        const char* window_title;
        QString name;
        const char* why_none;  // when no snapshot is used
    } cases[] = {
        {"the page on screen, focused or not, over another tab's focused one",
         [](TabStore& t) {
             t.put(1, PAGE, "CITIZEN, Jane - Helix", true);
             t.put(2, PAGE_B, "OKAFOR, Tomas - Helix", false);
         },
         "OKAFOR, Tomas - Helix - Chromium", "Tomas Okafor", nullptr},
        {"a single-page app switched: the window names the next patient, no post has it yet",
         [](TabStore& t) { t.put(1, PAGE, "CITIZEN, Jane - Helix"); }, "OKAFOR, Tomas - Helix - Chromium", "",
         NOT_SHARED_NOTE},
        {"the tab is changing pages: its earlier title is on screen still",
         [](TabStore& t) { t.put(1, "page is changing", "", true, true); }, "CITIZEN, Jane - Helix - Chromium", "",
         CHANGING_NOTE},
        {"another window in front (a document)", [](TabStore& t) { t.put(1, PAGE, "CITIZEN, Jane - Helix"); },
         "Referral.docx - Word", "", NOT_SHARED_NOTE},
        {"no live title: the store's pick, unless its tab is changing",
         [](TabStore& t) {
             t.put(1, PAGE, "CITIZEN, Jane - Helix", false);
             t.put(2, "page is changing", "", true, true);
         },
         "", "", CHANGING_NOTE},
        {"no live title and nothing changing: the store's pick",
         [](TabStore& t) { t.put(1, PAGE, "CITIZEN, Jane - Helix", true); }, "", "Jane Citizen", nullptr},
        {"the withheld stand-in of a page not shared",
         [](TabStore& t) { t.put(1, "page not shared by the extension", "", true); }, "", "", NOT_SHARED_NOTE},
        {"a record in a frame that could not be read",
         [](TabStore& t) { t.put(1, "Helix\nInbox\n[frame https://records.example not readable]\n", "Helix"); },
         "Helix - Chromium", "", UNREADABLE_PART_NOTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStore t;
        c.posts(t);
        QString why;
        // No waiting here: the waits are tested below.
        const auto rec = capture_from_extension(t.store, READER, {QString::fromUtf8(c.window_title)}, 0ms, &why);
        EXPECT_EQ(rec ? rec->name : QString(), c.name);
        EXPECT_EQ(why, c.why_none ? QString::fromLatin1(c.why_none) : QString());
    }
}

TEST(Capture, AChangingTabIsWaitedForAndItsNextPostUsed)
{
    using namespace std::chrono_literals;
    TabStore t;
    t.put(1, "page is changing", "", true, true);
    // The page's text follows the switch a moment later.
    std::thread page([&] {
        std::this_thread::sleep_for(50ms);
        t.put(1, PAGE_B, "OKAFOR, Tomas - Helix");
    });
    // Generous: the post ends the wait long before this.
    const auto rec = capture_from_extension(t.store, READER, {"OKAFOR, Tomas - Helix - Chromium"}, 30s);
    page.join();
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->name, "Tomas Okafor");
    EXPECT_EQ(cloud_context::note_texts(rec->notes), QStringList{"confirmed by page title"});
}

TEST(Capture, NamelessCapturesExplainThemselvesWhileTheExtensionRuns)
{
    using namespace std::chrono_literals;
    const auto nobody_on_screen_ = [] {
        cloud_context::platform::PlaybackWindow w;
        w.title = "Helix - Chromium";
        w.root = {"Browser", false, false, {{"Page", true, false, {{"Inbox", false, false, {}, {}}}, {}}}, {}};
        return std::make_shared<cloud_context::AccessibilityReader>(cloud_context::platform::PlaybackScreen(w).factory());
    }();
    const struct {
        const char* what;
        double quiet_s;  // since the extension's last post
        QString last_note;
    } cases[] = {
        {"posted a moment ago", 1, NOT_SHARED_NOTE},
        {"posted 60 s ago", 60, NOT_SHARED_NOTE},
        {"silent for longer: the install tip", 61, TIP_NOTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStore t;
        t.put(1, "page not shared by the extension", "", true);
        t.clock.advance(c.quiet_s);
        test::RecordingConsole console;
        const auto rec = capture_patient(t.store, READER, console, nobody_on_screen_, CAPTURE_TIMEOUT_S,
                                         {"Helix - Chromium"}, 0ms);
        EXPECT_EQ(rec.name, "");
        ASSERT_FALSE(cloud_context::note_texts(rec.notes).isEmpty());
        EXPECT_EQ(cloud_context::note_texts(rec.notes).back(), c.last_note);
        EXPECT_FALSE(c.last_note != TIP_NOTE && cloud_context::note_texts(rec.notes).contains(TIP_NOTE));
    }
}

TEST(Capture, AgeFocusAndFallback)
{
    Store s;
    s.put(PAGE, "", false);
    s.clock.advance(25);
    auto rec = capture_from_extension(s.store, READER);
    EXPECT_EQ(cloud_context::note_texts(rec->notes), (QStringList{"snapshot is 25s old", "page was not the focused tab - check carefully"}));

    Store ten;
    ten.put(PAGE, "");
    ten.clock.advance(10);
    EXPECT_TRUE(capture_from_extension(ten.store, READER)->notes.empty());

    Store nameless;
    nameless.put("Appointments\nInbox\n", "");
    EXPECT_EQ(capture_from_extension(nameless.store, READER)->source, "extension");

    Store empty;
    EXPECT_FALSE(capture_from_extension(empty.store, READER).has_value());
}

using cloud_context::platform::PlaybackNode;
using cloud_context::platform::PlaybackScreen;
using cloud_context::platform::PlaybackWindow;

std::shared_ptr<cloud_context::AccessibilityReader> screen_showing(std::vector<const char*> names, const char* title = "")
{
    PlaybackWindow w;
    w.title = title;
    w.root.name = "Browser";
    PlaybackNode page{"Page", true, false, {}, {}};
    for (const char* n : names) page.children.push_back({n, false, false, {}, {}});
    w.root.children.push_back(page);
    return std::make_shared<cloud_context::AccessibilityReader>(PlaybackScreen(w).factory());
}

TEST(Capture, ExtensionFirstThenTheScreen)
{
    const auto jane_on_screen = screen_showing({"Patient: CITIZEN, Jane", "DOB: 04/07/1961", "Allergies: nil", "x", "y"});
    const auto nobody_on_screen = screen_showing({"Inbox", "Appointments", "Reports", "Settings", "Help"});
    const struct {
        const char* what;
        const char* snapshot;  // nullptr: none
        std::shared_ptr<cloud_context::AccessibilityReader> screen;
        QString name, source;
        QStringList notes;
        const char* console;
        QStringList offered = {};  // with no name: the people offered to choose from
    } cases[] = {
        {"a fresh snapshot with a patient", PAGE, nobody_on_screen, "Jane Citizen", "extension/banner:labelled-field", {}, ""},
        {"no snapshot: the screen finds the patient", nullptr, jane_on_screen, "Jane Citizen", "uia/banner:labelled-field",
         {}, ""},
        {"a snapshot without a patient is dropped", "Appointments\nInbox\n", jane_on_screen, "Jane Citizen",
         "uia/banner:labelled-field", {}, ""},
        {"nobody anywhere: the TIP", nullptr, nobody_on_screen, "", "none",
         {"no local source could identify a patient", TIP_NOTE}, ""},
        // The user learns why no one was offered: the page is a list. The
        // extension is plainly installed: no tip to install it.
        {"an appointment book in the snapshot", "Time\tPatient\tDOB\tType\n08:30\tNG, Winnie\t19/08/1987\tStandard\n"
         "08:45\tABERNETHY, Colin\t22/12/1939\tLong\n",
         nobody_on_screen, "", "none",
         {"the page lists several people and none is marked as the open record",
          "no local source could identify a patient"},
         ""},
        {"two records on the screen", nullptr,
         screen_showing({"Patient: Harriet Lowell   DOB: 10/10/1970", "Patient: Gideon Marsh   DOB: 12/12/1945", "x"}), "",
         "none",
         {"no local source could identify a patient",
          "several people are named as the patient on this page (Harriet Lowell, Gideon Marsh): open one patient's "
          "record, or type the details",
          TIP_NOTE},
         "",
         {"Harriet Lowell", "Gideon Marsh"}},
        {"two records on the screen under a title naming someone else", nullptr,
         screen_showing({"Patient: Harriet Lowell   DOB: 10/10/1970", "Patient: Gideon Marsh   DOB: 12/12/1945", "x"},
                        "Jane Citizen - Google Chrome"),
         "", "none",
         {"several people are named as the patient on this page (Harriet Lowell, Gideon Marsh): open one patient's "
          "record, or type the details",
          TIP_NOTE},
         "",
         {"Harriet Lowell", "Gideon Marsh"}},
        {"two records in the snapshot", "Tab 1\nPatient: Harriet Lowell   DOB: 10/10/1970\nTab 2\nPatient: Gideon Marsh   DOB: 12/12/1945",
         nobody_on_screen, "", "none",
         {"several people are named as the patient on this page (Harriet Lowell, Gideon Marsh): open one patient's "
          "record, or type the details",
          "no local source could identify a patient"},
         "",
         {"Harriet Lowell", "Gideon Marsh"}},
        {"screen reading not set up: a failed capture", nullptr, nullptr, "", "error",
         {"capture failed: screen reading is not set up"}, "[Cloud] capture failed: screen reading is not set up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store s;
        if (c.snapshot) s.put(c.snapshot, "");
        test::RecordingConsole console;
        const auto rec = capture_patient(s.store, READER, console, c.screen);
        EXPECT_EQ(rec.name, c.name);
        EXPECT_EQ(rec.source, c.source);
        EXPECT_EQ(cloud_context::note_texts(rec.notes), c.notes);
        EXPECT_EQ(console.text(), c.console);
        QStringList offered;
        for (const auto& candidate : rec.candidates) offered.append(candidate.name);
        if (c.name.isEmpty()) {
            EXPECT_EQ(offered, c.offered);
        }
    }
}

// The browser rebuilds its page tree as it moves to the next record: the
// screen then gives the window title and no page. Apps change the title
// last, so it may still name the patient shown before; the extension's page
// decides whether the title alone may stand.
TEST(Capture, TheTitleAloneNeverNamesThePatientOfAPageOnItsWay)
{
    using namespace std::chrono_literals;
    const char* title = "BRANNOCK, Ruth - Brightside";
    const auto title_only_on_screen = [&] {
        PlaybackWindow w;
        w.title = title;
        w.root = {"", false, false, {{"", true, false, {}, {}}}, {}};
        return std::make_shared<cloud_context::AccessibilityReader>(PlaybackScreen(w).factory());
    };
    const char* notes_page =
        "Brightside Medical Centre\nConsultation notes\nSeen today for review of blood pressure and medication. Home "
        "readings are steady and the patient reports no dizziness, headache or chest pain. Continue the current dose, "
        "repeat the kidney function test in three months and book a review after the results are back.\n";
    const struct {
        const char* what;
        std::function<void(TabStore&)> posts;
        QString name;
        const char* last_note;
    } cases[] = {
        {"the extension sent the loading page",
         [&](TabStore& t) { t.put(1, "Brightside Medical Centre\nLoading\u2026\nNext record\n", title); }, "",
         cloud_context::NO_PATIENT_YET_NOTE},
        {"the tab is changing and its page has not come",
         [](TabStore& t) { t.put(1, "page is changing", "", true, true); }, "",
         CHANGING_NOTE},
        {"the extension withheld the page, and the screen read none of it",
         [](TabStore& t) { t.put(1, "page not shared by the extension", "", true); }, "", NOT_SHARED_NOTE},
        {"the extension silent since it withheld a page long ago",
         [](TabStore& t) {
             t.put(1, "page not shared by the extension", "", true);
             t.clock.advance(EXTENSION_ALIVE_S + 1);
         },
         "Ruth Brannock", cloud_context::TITLE_ONLY_NOTE},
        {"the extension sent a loaded page that names no one",
         [&](TabStore& t) { t.put(1, notes_page, title); }, "Ruth Brannock", cloud_context::TITLE_ONLY_NOTE},
        {"no extension: the title is all there is", [](TabStore&) {}, "Ruth Brannock", cloud_context::TITLE_ONLY_NOTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStore t;
        c.posts(t);
        test::RecordingConsole console;
        const auto rec = capture_patient(t.store, READER, console, title_only_on_screen(), CAPTURE_TIMEOUT_S,
                                         {QString::fromLatin1(title) + " - Chromium"}, 0ms);
        EXPECT_EQ(rec.name, c.name);
        EXPECT_FALSE(rec.usable());
        ASSERT_FALSE(cloud_context::note_texts(rec.notes).isEmpty());
        EXPECT_EQ(cloud_context::note_texts(rec.notes).back(), c.last_note);
    }
}

TEST(Capture, AHungBrowserGivesTheTimeoutRecordAndTheLateResultIsDropped)
{
    PlaybackWindow hung;
    hung.title = "CITIZEN, Jane - Chrome";
    hung.root = {"Browser", false, false, {{"Patient: CITIZEN, Jane", false, false, {}, {}}}, {}};
    hung.bulk_blocks = std::chrono::milliseconds(1500);
    auto screen = std::make_shared<cloud_context::AccessibilityReader>(PlaybackScreen(hung).factory());
    Store s;
    test::RecordingConsole console;
    CaptureService service(s.store, READER, console, screen, 0.4);
    std::vector<cloud_context::PatientContext> heard;
    QObject::connect(&service, &CaptureService::captured, [&](const cloud_context::PatientContext& rec) { heard.push_back(rec); });
    ASSERT_TRUE(service.capture({}));
    // Past the time-out and past the worker's late answer.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].source, "timeout");
    EXPECT_TRUE(heard[0].name.isEmpty());
    EXPECT_EQ(cloud_context::note_texts(heard[0].notes), QStringList{"the browser did not respond within 0 seconds - type the details below"});
    EXPECT_EQ(console.lines(), std::vector<std::string>{"[Cloud] capture timed out"});
    EXPECT_FALSE(service.capturing());
    // A second capture starts its own worker.
    const auto again = capture_patient(s.store, READER, console, screen, 0.4);
    EXPECT_EQ(again.source, "timeout");
}

// The extension's worker at the far end of the channel, in memory: each
// read the program asks for is answered by `answer` (empty: never), from a
// thread of its own, as the browser answers from its own process.
class ChannelWorker {
public:
    ChannelWorker(snapshot_server::ExtensionChannel& channel, std::function<std::string(long long)> answer)
        : channel_(channel), answer_(std::move(answer))
    {
        peer_ = *channel_.join([this](std::string ask) {
            if (!answer_) return;
            const long long id = std::stoll(ask.substr(ask.find("\"read\":") + 7));
            replies_.emplace_back([this, id] { channel_.receive(peer_, answer_(id)); });
        });
    }
    ~ChannelWorker()
    {
        for (std::thread& t : replies_) t.join();
        channel_.leave(peer_);
    }
    void say(const std::string& message) { channel_.receive(peer_, message); }

private:
    snapshot_server::ExtensionChannel& channel_;
    std::function<std::string(long long)> answer_;
    std::uint64_t peer_ = 0;
    std::vector<std::thread> replies_;
};

// The read of tab 7 as the worker sends it.
std::string tab_read(long long id, const char* text, long long seq)
{
    return std::string(R"({"kind":"kestrova-snapshot","read":)") + std::to_string(id) + R"(,"text":")" + text +
           R"(","url":"https://pms.example/app","title":"Brightside","focused":true,"tab":7,"window":1,)"
           R"("instance":"b","seq":)" + std::to_string(seq) + "}";
}

TEST(Capture, WithTheChannelOpenThePressReadsTheTabAfresh)
{
    // An app that draws the next patient in place, with no change of address
    // or title: the post holds the patient before while the next one loads.
    const char* BEFORE = "Patient: BRANNOCK, Ruth\\nDOB: 04/09/1941";
    const struct {
        const char* what;
        std::function<std::string(long long)> answer;  // the fresh read; empty: the worker is silent
        bool changed_since_post;                        // the worker said the tab changed after its post
        QString name;
    } cases[] = {
        {"loading: nobody yet", [](long long id) { return tab_read(id, "Brightside\\nLoading record\\u2026", 2); },
         false, ""},
        {"the next patient drawn", [](long long id) { return tab_read(id, "Patient: OKAFOR, Tomas\\nDOB: 17/03/1988", 2); },
         false, "Tomas Okafor"},
        {"silent worker, text changed since the post: never the post", {}, true, ""},
        {"silent worker, nothing changed: the post, as without the channel", {}, false, "Ruth Brannock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStore t;
        snapshot_server::ExtensionChannel channel(t.store);
        ASSERT_TRUE(channel.receive(0, tab_read(0, BEFORE, 1)));  // the post before the click
        ChannelWorker worker(channel, c.answer);
        if (c.changed_since_post)
            worker.say(R"({"kind":"kestrova-changed","tab":7,"window":1,"instance":"b","after":1})");
        test::RecordingConsole console;
        // No screen to fall back on: what the extension gives is the answer.
        CaptureService service(t.store, READER, console, nullptr, CAPTURE_TIMEOUT_S, std::chrono::milliseconds(0));
        service.set_channel(&channel);
        std::optional<cloud_context::PatientContext> out;
        QObject::connect(&service, &CaptureService::captured, [&](const cloud_context::PatientContext& rec) { out = rec; });
        ASSERT_TRUE(service.capture({"Brightside - Chromium"}));
        QElapsedTimer waited;
        waited.start();
        while (!out && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->name, c.name);
    }
}

}  // namespace
