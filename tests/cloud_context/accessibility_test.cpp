/*
 * Runs the screen reader against scripted windows, so that tree reading, its retry and its error
 * messages can be checked without a live desktop. Small builders make a tree of named nodes, a
 * browser frame is put around it, and a playback screen hands it to the reader through a factory
 * while logging waits, wake-ups and bulk requests. The later tests go on from harvested text to
 * the patient chosen from it, to the rule for what counts as shown, and to the roles and offsets
 * that tie each piece of structure to its text.
 */
#include "cloud_context/accessibility.h"
#include "cloud_context/provider.h"
#include "cloud_context/platform/playback/playback_screen.h"

#include "qt_print.h"
#include "note_texts.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;
using kestrova::cloud_context::platform::PlaybackLog;
using kestrova::cloud_context::platform::PlaybackNode;
using kestrova::cloud_context::platform::PlaybackScreen;
using kestrova::cloud_context::platform::PlaybackWindow;

namespace {

// The day is pinned so that whatever the page reader concludes from a date does not change with
// the day the tests run.
const FixedToday TODAY(QDate(2026, 6, 15));
const QString WINDOW_SCOPE = "window (no document found)";
const QString NO_TEXT = "the window exposed no readable text. If this is Chrome or Edge, open a new tab, go to "
                        "chrome://accessibility and tick 'Native accessibility API support', then try again.";

// The second value marks a node as the page's document, and that flag is the only difference
// between this helper and the next. A page built with this one is therefore never found as a
// document, and the reader falls back to the whole window.
PlaybackNode node(const char* name, std::vector<PlaybackNode> children = {})
{
    return {QString::fromUtf8(name), false, false, std::move(children), {}, {}};
}
PlaybackNode document(const char* name, std::vector<PlaybackNode> children)
{
    return {QString::fromUtf8(name), true, false, std::move(children), {}, {}};
}
// A browser frame (tabs, toolbar) holding the page's document.
PlaybackWindow browser(PlaybackNode page)
{
    // The page is the root's third child, after the tab strip and the address bar. Tests reach
    // into it as children[2], so a node added before it here would make them change the wrong
    // element without failing to compile.
    PlaybackWindow w;
    w.title = "CITIZEN, Jane - Helix - Google Chrome";
    w.root = node("Helix - Google Chrome", {node("Tab strip", {node("Helix")}), node("Address and search bar"),
                                            std::move(page)});
    return w;
}
// The number at the end keeps the names distinct. The harvest drops repeated texts, so equal names
// would collapse into one line and the counts the tests rely on would be wrong.
std::vector<PlaybackNode> many(int n, const char* prefix)
{
    std::vector<PlaybackNode> out;
    for (int i = 0; i < n; ++i) out.push_back(node((std::string(prefix) + std::to_string(i)).c_str()));
    return out;
}

// Holds copies of everything a test looks at, because the screen and the reader that produced them
// are gone once the helper returns.
struct Harvest {
    QString text;
    LastHarvest last;
    PlaybackLog log;
};
Harvest harvest(PlaybackWindow w)
{
    // The screen is declared before the reader so that it outlives it, and its log is copied last,
    // after the reads that fill it.
    PlaybackScreen screen(std::move(w));
    AccessibilityReader reader(screen.factory());
    Harvest h;
    h.text = reader.harvest_browser_text();
    h.last = reader.last_harvest();
    h.log = screen.log();
    return h;
}

// Few texts suggest a page still being filled, so the reader waits 250 ms and reads once more. The
// rows pin the limit: four texts cause a second read, five do not. Without a document the wait
// happens however many texts the window has, since the document may only be late.
TEST(AccessibilityReader, HarvestTable)
{
    PlaybackWindow unreadable = browser(document("Summary", {node("CITIZEN, Jane"), node("DOB: 04/07/1961"),
                                                             node("Allergies"), node("nil"), node("Medicare")}));
    // Child 2 is the document and its child 1 the date of birth. Losing that one name leaves five
    // texts, which is still enough to do without a second read.
    unreadable.root.children[2].children[1].unreadable = true;

    PlaybackWindow grows = browser(document("Summary", {node("A"), node("B")}));
    // The first read sees Summary, A and B, three texts, and so is repeated. The second sees the
    // six rows in place of A and B, and neither of those may remain in the result.
    grows.root.children[2].later = {many(6, "row ")};
    PlaybackWindow empties = browser(document("", {node("A"), node("B")}));
    empties.root.children[2].later = {{}};
    empties.root.children[2].name = "";  // the second read of the document is empty
    PlaybackWindow late = browser(document("Summary", many(6, "row ")));
    // The first search for a document fails and the second succeeds, so the result must come from
    // the document alone, with no tab strip or address bar in it.
    late.document_found_from = 2;
    PlaybackWindow never = browser(node("Page", many(6, "cell ")));
    PlaybackWindow nameless = browser(node("", {node(" ")}));
    // The frame's own names have to be blanked too, or the fallback to the window would still find
    // the tab strip and toolbar. The one name left is a single space, which counts as no text.
    nameless.root.name = "";
    nameless.root.children[0].name = "";
    nameless.root.children[0].children[0].name = "";
    nameless.root.children[1].name = "";
    PlaybackWindow no_window = browser(node(""));
    no_window.handle = 0;
    PlaybackWindow detached = browser(node(""));
    detached.attach_fails = true;
    PlaybackWindow bulk_fails = browser(document("Summary", {}));
    // The document has been found by the time the request fails, so this row expects an error
    // together with the scope document. The failures that come before any element is read leave
    // the scope empty.
    bulk_fails.bulk_failure = "the element is not available";
    PlaybackWindow elsewhere;
    elsewhere.unavailable = "not running on Windows";
    PlaybackWindow no_layer = browser(node(""));
    no_layer.load_failure = "UIAutomationCore.dll not found";
    PlaybackWindow no_object = browser(node(""));
    no_object.create_failure = "class not registered";

    const struct {
        const char* what;
        PlaybackWindow window;
        QString text, error, scope;
        // The pauses asked for, in milliseconds and in order. An empty list means that the first
        // read was accepted or that the reader gave up without trying again.
        std::vector<int> waits;
    } cases[] = {
        {"repeats, blanks and unnamed elements; few texts read twice",
         browser(document("Patient Summary", {node("CITIZEN, Jane"), node("  DOB: 04/07/1961 "), node(""),
                                              node("CITIZEN, Jane"), node("citizen, jane")})),
         "Patient Summary\nCITIZEN, Jane\nDOB: 04/07/1961\ncitizen, jane", "", "document", {250}},
        {"an unreadable name is skipped", unreadable, "Summary\nCITIZEN, Jane\nAllergies\nnil\nMedicare", "", "document", {}},
        {"the second read replaces the first", grows, "Summary\nrow 0\nrow 1\nrow 2\nrow 3\nrow 4\nrow 5", "", "document",
         {250}},
        {"a document that empties: the window is read", empties, "Helix - Google Chrome\nTab strip\nHelix\nAddress and search bar\nA\nB",
         "", WINDOW_SCOPE, {250}},
        {"a document that appears late", late, "Summary\nrow 0\nrow 1\nrow 2\nrow 3\nrow 4\nrow 5", "", "document", {250}},
        {"no document: the window is read", never,
         "Helix - Google Chrome\nTab strip\nHelix\nAddress and search bar\nPage\ncell 0\ncell 1\ncell 2\ncell 3\ncell 4\ncell 5",
         "", WINDOW_SCOPE, {250}},
        {"no names at all", nameless, "", NO_TEXT, WINDOW_SCOPE, {250}},
        {"no foreground window", no_window, "", "no foreground window", "", {}},
        {"no element for the window", detached, "", "could not attach to the foreground window", "", {}},
        {"the bulk request fails", bulk_fails, "", "error reading the screen: the element is not available", "document", {}},
        {"not on Windows", elsewhere, "", "not running on Windows", "", {}},
        {"the automation layer is missing", no_layer, "",
         "the COM automation layer (UI Automation) is not installed (UIAutomationCore.dll not found). Install the latest "
         "Windows updates, which include it, then restart Kestrova Cloud.",
         "", {}},
        {"the automation object cannot be made", no_object, "",
         "could not start UI Automation (class not registered). Install the latest Windows updates, which update UI "
         "Automation, then try again.",
         "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Harvest h = harvest(c.window);
        EXPECT_EQ(h.text, c.text);
        EXPECT_EQ(h.last.error, c.error);
        const auto scope = h.last.info.find("scope");
        // A harvest that stopped before choosing what to read has no scope entry at all. It is
        // compared as an empty string, so the table can say so with "".
        EXPECT_EQ(scope == h.last.info.end() ? QString() : scope->second, c.scope);
        EXPECT_EQ(h.log.waits_ms, c.waits);
    }
}

TEST(AccessibilityReader, ThePageTreeIsWokenBeforeReading)
{
    const Harvest h = harvest(browser(document("Summary", many(6, "row "))));
    // The builder leaves the handle at its default, so a default window supplies the expected
    // value. Comparing the whole list also proves that the window is woken once, not again for
    // each step.
    EXPECT_EQ(h.log.woken_windows, (std::vector<std::uintptr_t>{PlaybackWindow{}.handle}));
}

TEST(AccessibilityReader, OnlyTheFirst4000ElementsAreExamined)
{
    // The document itself is the first of the 4000; its 10,000 rows follow.
    const Harvest h = harvest(browser(document("Doc", many(10000, "r"))));
    // The document takes one place and leaves 3,999 for rows, r0 to r3998. A single bulk request
    // shows that the limit cuts the result without further requests for the remainder.
    const QStringList lines = h.text.split('\n');
    ASSERT_EQ(lines.size(), 4000);
    EXPECT_EQ(lines.front(), "Doc");
    EXPECT_EQ(lines.back(), "r3998");
    EXPECT_EQ(h.log.bulk_requests, 1);
}

TEST(AccessibilityReader, PatientTitleAndAvailability)
{
    // The document's name and its five children make six texts, enough to be accepted at the first
    // read. The name is written surname first on the page and comes out as given name, then
    // surname.
    PlaybackScreen page(browser(document("Summary", {node("Patient: CITIZEN, Jane"), node("DOB: 04/07/1961"),
                                                     node("Allergies: nil"), node("Medicare: 2123"), node("Notes")})));
    AccessibilityReader reader(page.factory());
    const PatientContext r = reader.read_from_accessibility_tree(PageReader(TODAY));
    EXPECT_EQ(r.name, "Jane Citizen");
    EXPECT_EQ(r.source, "uia/banner:labelled-field");
    EXPECT_EQ(reader.get_focused_window_title(), "CITIZEN, Jane - Helix - Google Chrome");
    EXPECT_TRUE(reader.uia_available());

    PlaybackScreen menu(browser(document("Menu", many(6, "item "))));
    AccessibilityReader no_patient(menu.factory());
    const PatientContext m = no_patient.read_from_accessibility_tree(PageReader(TODAY));
    // With no patient found the source stays at the bare route, without a slash and a place, and
    // the reason goes into the notes.
    EXPECT_EQ(m.source, "uia");
    EXPECT_EQ(note_texts(m.notes), QStringList{"no patient-shaped text found"});

    PlaybackWindow elsewhere;
    elsewhere.unavailable = "not running on Windows";
    PlaybackScreen off(elsewhere);
    AccessibilityReader offline(off.factory());
    // A reader that cannot work here does not throw: it returns an empty patient, and the
    // harvest's error becomes the note.
    const PatientContext o = offline.read_from_accessibility_tree(PageReader(TODAY));
    EXPECT_EQ(o.source, "uia");
    EXPECT_TRUE(o.name.isEmpty());
    EXPECT_EQ(note_texts(o.notes), QStringList{"not running on Windows"});
    EXPECT_EQ(offline.get_focused_window_title(), "");
    EXPECT_FALSE(offline.uia_available());

    // An earlier read still holds the layers: busy, not missing, and no
    // advice to install what is there.
    PlaybackWindow held = browser(document("Summary", {node("Patient: CITIZEN, Jane")}));
    held.busy = true;
    // Loading would fail with this text and lead to the advice to install updates. The busy
    // message expected below shows that the busy state is checked before any loading is tried.
    held.load_failure = "must not be reached";
    PlaybackScreen busy(held);
    AccessibilityReader waiting(busy.factory());
    EXPECT_EQ(waiting.screen_reading(), ScreenReading::busy);
    const PageHarvest h = waiting.read_focused_page();
    EXPECT_TRUE(h.text.isEmpty());
    EXPECT_EQ(h.record.error, "an earlier screen read is still running - wait a few seconds, then try again");
    // Readers on different screens keep their own state: the busy one changes neither the working
    // reader nor the one without the layers.
    EXPECT_EQ(reader.screen_reading(), ScreenReading::available);
    EXPECT_EQ(offline.screen_reading(), ScreenReading::missing);
}

}  // namespace

namespace {

// An element left or above the page can't be scrolled to, so it is taken as parked out of sight
// and gives no text. One below the page can be, so it is kept even when it is marked as not
// showing. That mark hides an element only where its box lies within the view.
TEST(ShownText, FieldsAndWhatIsOutOfSight)
{
    using kestrova::cloud_context::ElementFacts;
    using kestrova::cloud_context::ScreenBox;
    // Left, top, width and height: the page covers 100 to 1300 across and 80 to 780 down. A box at
    // -10000 and 300 wide ends at -9700, outside it, while one at 90 and 30 wide ends at 120 and
    // overlaps the page by 20.
    const ScreenBox page{100, 80, 1200, 700};
    const struct {
        const char* what;
        // Name, value, whether it is a field, whether it is a password, its box, and last whether
        // it is showing, which counts as true when left out. A password field gives its label but
        // never its value.
        ElementFacts element;
        std::optional<ScreenBox> page;
        QString shown;
    } cases[] = {
        {"plain text", {"Patient: CITIZEN, Jane", "", false, false, ScreenBox{120, 100, 300, 20}}, page,
         "Patient: CITIZEN, Jane"},
        {"a field beside its label", {"Surname", "Smith", true, false, ScreenBox{120, 100, 200, 20}}, page,
         "Surname: Smith"},
        {"a label with its own colon", {"Date of birth:", "04/07/1961", true, false, {}}, page,
         "Date of birth: 04/07/1961"},
        {"a field with no label", {"", "Smith", true, false, {}}, page, "Smith"},
        {"an empty field", {"Surname", "  ", true, false, {}}, page, "Surname"},
        {"a password is never read", {"Password", "hunter2", true, true, {}}, page, "Password"},
        {"no size", {"CITIZEN, Jane", "", false, false, ScreenBox{120, 100, 300, 0}}, page, ""},
        {"parked left of the page", {"SMITH, John", "", false, false, ScreenBox{-10000, 100, 300, 20}}, page, ""},
        {"parked above the page", {"SMITH, John", "", false, false, ScreenBox{120, -500, 300, 20}}, page, ""},
        // Scrolled out of view is still on the page the user is reading.
        {"below the fold", {"Recalls: none", "", false, false, ScreenBox{120, 2400, 300, 20}}, page, "Recalls: none"},
        {"partly on the page", {"Jane", "", false, false, ScreenBox{90, 100, 30, 20}}, page, "Jane"},
        {"no box known", {"Jane", "", false, false, {}}, std::nullopt, "Jane"},
        // Not showing: clipped away where the user looks, or only scrolled away.
        {"clipped within the view", {"NG, Winnie", "", false, false, ScreenBox{120, 100, 300, 20}, false}, page, ""},
        {"scrolled below the view", {"Recalls: none", "", false, false, ScreenBox{120, 2400, 300, 20}, false}, page,
         "Recalls: none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kestrova::cloud_context::shown_text(c.element, c.page), c.shown);
    }
}

}  // namespace

namespace {

// The screen's structure from the tree's roles and states: the same kind of
// page as the extension hands over, read the same way.
PlaybackNode as(PieceKind kind, PlaybackNode n, bool selected = false, bool modal = false)
{
    // The node was taken by value, so the role is set on a copy that is handed back, and calls can
    // be nested while a tree is being built. Modal comes after selected, so a modal dialog has to
    // pass false for selected first.
    n.role.kind = kind;
    n.role.selected = selected;
    n.role.modal = modal;
    return n;
}

// One page and the patient it must give. The date of birth is compared only when a name is
// expected.
struct StructuredScreen {
    const char* what;
    PlaybackNode page;
    const char* name;  // nullptr: nobody
    const char* dob;
    std::vector<const char*> never;  // never chosen nor offered
};

// The texts alone would mislead here: each page holds a name, or words shaped like one, that does
// not belong to the open record. Only the role or state of the element tells them apart, such as
// the selected tab among three patients.
TEST(AccessibilityReader, RolesAndStatesTellWhichPartOfTheScreenIsTheRecord)
{
    using K = PieceKind;
    // The first page has no name inside its record, so the selected tab's name must be joined to
    // the date of birth in the main part. The hover card has a name, a date and a sex, as a banner
    // would, and still must not make a usable patient.
    const std::vector<StructuredScreen> screens = {
        {"in-app patient tabs",
         document("Chart - Kestra",
                  {node("Patients", {as(K::tab, node("Ruth Brannock"), true), as(K::tab, node("Tane Wiremu")),
                                     as(K::tab, node("Mere Hohaia"))}),
                   as(K::main, node("Record", {node("DOB: 04/09/1941"), node("Female"), node("NHI: ZZB1234"),
                                               node("Problems"), node("Hypertension")}))}),
         "Ruth Brannock", "04/09/1941", {"tane wiremu", "mere hohaia"}},
        {"a modal naming another patient over the record",
         document("Chart - Kestra",
                  {as(K::banner, node("Banner", {node("Ruth BRANNOCK"), node("DOB: 04/09/1941"), node("Female")})),
                   as(K::dialog,
                      node("Results to file", {node("Patient: Tane Wiremu"), node("DOB: 12/01/1960"),
                                               as(K::button, node("File to record"))}),
                      false, true)}),
         "Ruth Brannock", "04/09/1941", {"tane wiremu"}},
        {"a hover card over the appointment book",
         document("Appointments - Kestra",
                  {as(K::row, node("09:00 Tane Wiremu Review")), as(K::row, node("09:15 Mere Hohaia Bloods")),
                   as(K::row, node("09:30 Sione Tupou Dressing")),
                   as(K::tooltip, node("Card", {node("Tane WIREMU"), node("DOB: 12/01/1960"), node("Male")}))}),
         nullptr, "", {"tane wiremu"}},
        {"an appointment card's button",
         document("Appointments - Kestra", {as(K::row, node("09:00 Ruth Brannock Review")),
                                            as(K::row, node("10:30 Tane Wiremu Bloods")), as(K::button, node("Send Reminder"))}),
         nullptr, "", {"send reminder"}},
    };
    for (const StructuredScreen& s : screens) {
        AccessibilityReader reader(PlaybackScreen(browser(s.page)).factory());
        const PatientContext r = reader.read_from_accessibility_tree(PageReader(TODAY));
        const std::string row = std::string(s.what) + " -> " + r.to_text().toStdString();
        if (s.name) {
            EXPECT_EQ(r.name.toLower(), QString::fromUtf8(s.name).toLower()) << row;
            EXPECT_EQ(r.dob.toStdString(), s.dob) << row;
            EXPECT_TRUE(r.usable()) << row;
        } else {
            EXPECT_FALSE(r.usable()) << row;
        }
        // Names are put in lower case before the comparison, so the entries of this list must be
        // in lower case too. One with a capital could never match, and its check would always
        // pass.
        for (const char* other : s.never) {
            EXPECT_NE(r.name.toLower().toStdString(), other) << row;
            for (const Candidate& c : r.candidates) EXPECT_NE(c.name.toLower().toStdString(), other) << row;
        }
    }
}

// The page's title, first in the harvest and cut as the window's title,
// takes its pieces with it: the rest stay on their own text.
TEST(AccessibilityReader, StructureFollowsThePageOnceItsTitleIsCut)
{
    const QString text = QStringLiteral("Chart - Kestra\nRuth Brannock\nTane Wiremu");
    // Each piece is an offset and a length in the text, with line breaks counted: the title fills
    // 0 to 13, its break is at 14, and the next name starts at 15.
    const PageStructure structure = {{0, 14, PieceKind::heading}, {15, 13, PieceKind::tab, true}, {29, 11, PieceKind::tab}};
    // The window's title begins with the page's first line, so that line and its break, 15
    // characters, are cut. The heading goes with them, and the two tabs move from 15 and 29 to 0
    // and 14.
    const PageStructure cut = structure_of_page(text, QStringLiteral("Chart - Kestra - Google Chrome"), structure);
    ASSERT_EQ(cut.size(), 2U);
    EXPECT_EQ(cut[0].at, 0);
    EXPECT_TRUE(cut[0].selected);
    // The moved offsets are only right for text cut in the same way, so the piece is looked up in
    // what page_of_harvest returns for the same title, not in the full text.
    EXPECT_EQ(page_of_harvest(text, QStringLiteral("Chart - Kestra - Google Chrome")).mid(cut[1].at, cut[1].length),
              QStringLiteral("Tane Wiremu"));
}

}  // namespace
