#include "cloud_context/platform/playback/playback_screen.h"
#include "cloud_context/cross_check.h"
#include "cloud_context/provider.h"

#include "qt_print.h"
#include "note_texts.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

const FixedToday TODAY(QDate(2026, 6, 15));

// The merge runs on prepared texts: the screen itself is never asked. The
// table holds the merge rules as first written; the safe reading's own
// differences are tested below it.
struct Provider {
    platform::PlaybackScreen screen{[] {
        platform::PlaybackWindow w;
        w.unavailable = "not running on Windows";
        return w;
    }()};
    AccessibilityReader reader{screen.factory()};
    CloudContextProvider provider{reader, {}, PageReader(TODAY, Rules::as_written)};
    CloudContextProvider safe{reader, {}, PageReader(TODAY)};
};

TEST(CloudContextProvider, MergeTable)
{
    const Candidate jane{"Jane Citizen", "04/07/1961", "labelled field"};
    const struct {
        const char* what;
        const char* title;
        const char* page;
        QString name, dob, source;
        double confidence;
        bool disputed;
        QStringList notes;
        std::vector<Candidate> candidates;  // checked when not empty
    } cases[] = {
        {"neither names anybody", "Google Chrome", "Loading\nMenu", "", "", "none", 0, false,
         {"no local source could identify a patient"}, {}},
        {"page wins, title confirms", "Jane Citizen - Google Chrome", "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n",
         "Jane Citizen", "04/07/1961", "uia/banner:labelled-field", 0.99, false, {"confirmed by title"}, {jane}},
        {"title names a patient who is on the page: override", "SMITH, John - Google Chrome",
         "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\nRecent\nSMITH, John\nDOB: 01/02/1950\n", "John Smith",
         "01/02/1950", "uia/banner:labelled-field+title", 0.99, false,
         {"page pick 'Jane Citizen' overridden: the tab title names 'John Smith' and that patient is on the page",
          "confirmed by title"},
         {}},
        {"title names someone not on the page: dispute", "SMITH, John - Google Chrome",
         "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n", "Jane Citizen", "04/07/1961", "uia/banner:labelled-field", 0.55, true,
         {"DISAGREEMENT: title said 'John Smith'"}, {jane, {"John Smith", "", "title"}}},
        {"a name with an apostrophe is quoted in double quotes", "O'BRIEN, Mary - Google Chrome",
         "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n", "Jane Citizen", "04/07/1961", "uia/banner:labelled-field", 0.55, true,
         {"DISAGREEMENT: title said \"Mary O'Brien\""}, {}},
        {"one name inside the other: no override, but disputed", "Jane Citizen - Google Chrome",
         "Patient: CITIZEN SMITH, Jane\nDOB: 04/07/1961\n", "Jane Citizen Smith", "04/07/1961", "uia/banner:labelled-field",
         0.55, true, {"DISAGREEMENT: title said 'Jane Citizen'"}, {}},
        // As first written the title alone names the patient, and takes the
        // page's date (the safe reading holds it back: see below).
        {"only the title names, the page is loading", "Jane Citizen - Google Chrome", "Loading\nMenu", "Jane Citizen", "",
         "title", 0.35, false, {"no DOB found - confirm carefully"}, {}},
        {"only the title names, the page shows a date but not that name", "Jane Citizen - Google Chrome",
         "Menu\nDOB 04/07/1961\n", "Jane Citizen", "04/07/1961", "title", 0.85, false,
         {"DOB 04/07/1961 recovered from uia text"}, {}},
        {"only the title names, and no page text was read", "Jane Citizen - Google Chrome", "", "Jane Citizen", "",
         "title", 0.35, false, {"no DOB found - confirm carefully"}, {}},
        {"a tie goes to the title, then the cap", "Jane Citizen - Google Chrome", "Menu\nJane Citizen\n", "Jane Citizen",
         "", "title", 0.4, false, {"confirmed by uia/banner:name-only", "no DOB found - confirm carefully"}, {}},
        // A harvest starts with the page's document, named by the page's own
        // title: that is the title again, not the page confirming it.
        {"the page title heading the harvest is not page text", "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome",
         "CITIZEN, Jane (04/07/1961) - Helix\nHelix\nConsultation notes\nSeen today.\n", "Jane Citizen", "04/07/1961",
         "title", 0.9, false, {}, {}},
        {"no title: the page alone decides", "", "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n", "Jane Citizen",
         "04/07/1961", "uia/banner:labelled-field", 0.98, false, {}, {jane}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Provider p;
        const PatientContext r = p.provider.read(QString::fromUtf8(c.title), QString::fromUtf8(c.page));
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.dob, c.dob);
        EXPECT_EQ(r.source, c.source);
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
        EXPECT_EQ(r.disputed, c.disputed);
        EXPECT_EQ(note_texts(r.notes), c.notes);
        if (!c.candidates.empty()) {
            EXPECT_EQ(r.candidates, c.candidates);
        }
        if (c.name.isEmpty()) {
            EXPECT_FALSE(r.patient_open.has_value());
        }
    }
}

TEST(CloudContextProvider, OverrideMovesTheTitlesPatientToTheFrontAndKeepsThePagePick)
{
    Provider p;
    const PatientContext r = p.provider.read(
        QString("SMITH, John - Google Chrome"),
        QString("Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\nRecent\nSMITH, John\nDOB: 01/02/1950\n"));
    ASSERT_FALSE(r.candidates.empty());
    EXPECT_EQ(r.candidates.front().name, "John Smith");
    EXPECT_TRUE(std::any_of(r.candidates.begin(), r.candidates.end(),
                            [](const Candidate& c) { return c.name == "Jane Citizen"; }));
}

TEST(CloudContextProvider, WithoutOverridesItReadsTheScreen)
{
    platform::PlaybackWindow w;
    w.title = "CITIZEN, Jane - Helix - Google Chrome";
    w.root = {"Chrome", false, false, {{"Page", true, false, {{"Patient: CITIZEN, Jane", false, false, {}, {}, {}},
                                                             {"DOB: 04/07/1961", false, false, {}, {}, {}}}, {}, {}}}, {}, {}};
    platform::PlaybackScreen screen(w);
    AccessibilityReader reader(screen.factory());
    CloudContextProvider provider(reader, {}, PageReader(TODAY));
    const PatientContext r = provider.read(std::nullopt, std::nullopt);
    EXPECT_EQ(r.name, "Jane Citizen");
    EXPECT_EQ(r.source, "uia/banner:labelled-field");
    EXPECT_EQ(note_texts(r.notes), QStringList{"confirmed by page title"});

    // The same read in two halves, as a capture makes it: the screen's raw
    // texts first (on a worker), the recognition afterwards (on the caller).
    const ScreenReads raw = provider.read_screen();
    EXPECT_EQ(raw.title, w.title);
    EXPECT_EQ(raw.text, "Page\nPatient: CITIZEN, Jane\nDOB: 04/07/1961");
    const PatientContext split = provider.recognise(raw);
    EXPECT_EQ(split.name, r.name);
    EXPECT_EQ(split.dob, r.dob);
    EXPECT_EQ(split.source, r.source);
    EXPECT_EQ(split.notes, r.notes);
}

// The safe reading never recovers a date of birth the page does not give
// the person, and a page naming two patients names neither.
TEST(CloudContextProvider, SafeMergeTakesOnlyThePagesOwnDate)
{
    const struct {
        const char* what;
        const char* title;
        const char* page;
        QString name, dob, source;
        double confidence;
        QStringList notes;
    } cases[] = {
        {"two patients on the page, the title names one: the title's, with the date the page gives him",
         "SMITH, John - Google Chrome",
         "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\nRecent\nSMITH, John\nDOB: 01/02/1950\n", "John Smith",
         "01/02/1950", "title", 0.8, {"DOB 01/02/1950 recovered from uia text", TITLE_ONLY_NOTE}},
        // A title whose person the page does not show names no one: neither
        // with another person's date, nor with a date the page gives no one,
        // nor with none.
        {"a page of other people under the title", "Jane Citizen - Google Chrome",
         "Recent visits\nSMITH, John 01/02/1950\nBROWN, Amy 03/03/1960\n", "", "", "none", 0,
         {"the page lists several people and none is marked as the open record"}},
        // Apps change the title last: while the next record loads, the title
        // still names the patient shown before, and the page shows no one.
        {"only the title names, the page is loading", "Jane Citizen - Google Chrome", "Loading\nMenu", "", "", "none", 0,
         {NO_PATIENT_YET_NOTE}},
        // A harvest starts with the page's document, named by the page's own
        // title: that is the title again, not the page naming anyone.
        {"the page title heading the harvest is not page text", "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome",
         "CITIZEN, Jane (04/07/1961) - Helix\nHelix\nConsultation notes\nSeen today.\n", "", "", "none", 0,
         {NO_PATIENT_YET_NOTE}},
        {"a page with a labelled date and no name under the title", "Jane Citizen - Google Chrome",
         "Menu\nDOB 04/07/1961\n", "", "", "none", 0, {NO_PATIENT_YET_NOTE}},
        {"a page of other dates under the title", "Jane Citizen - Google Chrome",
         "Menu\nSeen 03/03/2019\nBilled 04/04/2020\n", "", "", "none", 0, {NO_PATIENT_YET_NOTE}},
        // Worded as the extension's path words a dispute, and drawn as one.
        {"the title outranks a page naming someone else: disputed", "SMITH, John (01/02/1950) - Google Chrome",
         "Consultation notes\nJane Citizen\nSeen today for review.\n", "John Smith", "01/02/1950", "title", 0.55,
         {"DISPUTED: the page says 'Jane Citizen'", TITLE_ONLY_NOTE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Provider p;
        const PatientContext r = p.safe.read(QString::fromUtf8(c.title), QString::fromUtf8(c.page));
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.dob, c.dob);
        EXPECT_EQ(r.source, c.source);
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
        EXPECT_EQ(note_texts(r.notes), c.notes);
        for (const Note& n : r.notes)
            EXPECT_EQ(n.kind == NoteKind::dispute, n.text.startsWith("DISPUTED")) << n.text.toStdString();
    }
}

}  // namespace
