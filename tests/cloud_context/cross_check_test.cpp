/*
 * Weighs the name in a window or tab title against the patient read from the page. The first two
 * tests hand a ready-made pick to cross_check_title, once under the reader's default rules and
 * once under Rules::as_written, which still lets a title replace the pick. The third sends whole
 * pages down two routes, read_extension_page and merge_screen_reads, and holds both to one
 * expected answer. The last one pins how names are quoted in the notes the other tests compare
 * word for word. A fixed day is passed to each reader and parser.
 */
#include "cloud_context/cross_check.h"
#include "cloud_context/page_reader.h"
#include "cloud_context/provider.h"
#include "cloud_context/title.h"

#include "qt_print.h"
#include "note_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrova::cloud_context;

namespace {

// Ages on a page are judged against this day, so results don't drift with the clock. A birth date
// of 01/02/1950 beside "76y" agrees on 15 June 2026, and would stop agreeing on the next birthday.
const FixedToday TODAY(QDate(2026, 6, 15));

// Builds the page's own reading as it stands before a title is looked at. Notes and the disputed
// flag are left untouched here, so whatever a test finds in them was put there by
// cross_check_title.
PatientContext pick(const char* name, const char* dob, double confidence, std::vector<Candidate> candidates = {})
{
    PatientContext r;
    r.name = name;
    r.dob = dob;
    r.confidence = confidence;
    r.source = "extension/banner:labelled-field";
    r.candidates = std::move(candidates);
    return r;
}

// John Smith's date stands bare in a list of visits. The safe reading offers him with no date
// because of that, while Rules::as_written takes the same 01/02/1950 as his date of birth.
const QString PAGE = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\nRecent visits\nSMITH, John 01/02/1950\n";

// The safe reading never lets a title override the page (titles go stale,
// or name someone the page only lists): a title naming someone else who is
// on the page disputes the pick, and offers that person with only the date
// the page gives them ("SMITH, John 01/02/1950" in a list of visits is a
// visit).
TEST(CrossCheckTitle, SafeReadingDisputesAndNeverOverrides)
{
    const PageReader reader(TODAY);
    const PatientContext r =
        reader.cross_check_title(pick("Jane Citizen", "04/07/1961", 0.98), "SMITH, John - Helix - Google Chrome", PAGE);
    EXPECT_EQ(r.name, "Jane Citizen");
    EXPECT_TRUE(r.disputed);
    // The dispute brings 0.98 down to 0.55. In the table below, a pick at 0.96 also ends at 0.55,
    // so the result is a level and not a fixed step down.
    EXPECT_NEAR(r.confidence, 0.55, 1e-9);
    EXPECT_EQ(note_texts(r.notes), QStringList{"DISPUTED: page title says 'John Smith'"});
    // The pick came in with no candidates, so the check has to add the page's own person as well
    // as the title's. Order counts in this comparison: the page's pick first, then the name from
    // the title.
    EXPECT_EQ(r.candidates, (std::vector<Candidate>{{"Jane Citizen", "04/07/1961", "extension/banner:labelled-field"},
                                                    {"John Smith", "", "title"}}));
    // The same title again, but the page now has a line giving John Smith a labelled DOB. He is
    // still only offered, this time with that date.
    const PatientContext banner = reader.cross_check_title(pick("Jane Citizen", "04/07/1961", 0.98),
                                                           "SMITH, John - Helix - Google Chrome",
                                                           PAGE + "SMITH, John   DOB 01/02/1950   M   76y\n");
    EXPECT_EQ(banner.name, "Jane Citizen");
    // Stops the test here if the second candidate is missing, as the next line indexes it.
    ASSERT_EQ(banner.candidates.size(), 2u);
    EXPECT_EQ(banner.candidates[1].dob, "01/02/1950");
}

TEST(CrossCheckTitle, ConfirmsOverridesDisputesOrLeavesAlone)
{
    const Candidate jane{"Jane Citizen", "04/07/1961", "labelled field"};
    // Expected results under Rules::as_written. A matching title adds 0.05 and stops at 0.99: 0.9
    // becomes 0.95, but 0.97 would reach 1.02 and is held. An override sets 0.9 whether the pick
    // had 0.6 or 0.8, adds "+title" to the source and puts the title's person first. A dispute
    // keeps the pick first and slips the title's person in ahead of the other candidates. Notes
    // are compared as a whole list, so an extra note fails the row.
    const struct {
        const char* what;
        PatientContext in;
        const char* title;
        QString name, dob, source;
        double confidence;
        bool disputed;
        QStringList notes;
        std::vector<Candidate> candidates;
    } cases[] = {
        {"same name confirms: +0.05", pick("Jane Citizen", "04/07/1961", 0.9, {jane}),
         "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome", "Jane Citizen", "04/07/1961",
         "extension/banner:labelled-field", 0.95, false, {"confirmed by page title"}, {jane}},
        {"confirmation stops at 0.99", pick("Jane Citizen", "04/07/1961", 0.97), "Jane Citizen - Google Chrome",
         "Jane Citizen", "04/07/1961", "extension/banner:labelled-field", 0.99, false, {"confirmed by page title"}, {}},
        {"one name inside the other: unchanged", pick("Jane Citizen Smith", "04/07/1961", 0.8),
         "Jane Citizen - Google Chrome", "Jane Citizen Smith", "04/07/1961", "extension/banner:labelled-field", 0.8,
         false, {}, {}},
        // As first written only one name inside the other as text is the same
        // person: a middle name left out is someone else, on the page.
        {"a middle name left out of the title: override", pick("Jane Mary Citizen", "04/07/1961", 0.8),
         "CITIZEN, Jane - Google Chrome", "Jane Citizen", "04/07/1961", "extension/banner:labelled-field+title", 0.9, false,
         {"page pick 'Jane Mary Citizen' overridden: the page title names 'Jane Citizen' and they are on the page"},
         {{"Jane Citizen", "04/07/1961", "title, on page"},
          {"Jane Mary Citizen", "04/07/1961", "extension/banner:labelled-field"}}},
        {"title names someone on the page: override", pick("Jane Citizen", "04/07/1961", 0.6, {jane}),
         "SMITH, John - Helix - Google Chrome", "John Smith", "01/02/1950", "extension/banner:labelled-field+title", 0.9,
         false, {"page pick 'Jane Citizen' overridden: the page title names 'John Smith' and they are on the page"},
         {{"John Smith", "01/02/1950", "title, on page"}, jane}},
        {"title names someone not on the page: dispute, both offered",
         pick("Jane Citizen", "04/07/1961", 0.96, {jane, {"Ann Other", "", "x"}}), "O'BRIEN, Pat - Helix - Chrome",
         "Jane Citizen", "04/07/1961", "extension/banner:labelled-field", 0.55, true,
         {"DISPUTED: page title says \"Pat O'Brien\""},
         {jane, {"Pat O'Brien", "", "title"}, {"Ann Other", "", "x"}}},
        {"no name on the page: unchanged", pick("", "", 0), "SMITH, John - Chrome", "", "", "extension/banner:labelled-field",
         0, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PatientContext r = PageReader(TODAY, Rules::as_written).cross_check_title(c.in, QString::fromUtf8(c.title), PAGE);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.dob, c.dob);
        EXPECT_EQ(r.source, c.source);
        // Sums such as 0.9 + 0.05 are not exact in binary floating point, hence a tolerance here.
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
        EXPECT_EQ(r.disputed, c.disputed);
        EXPECT_EQ(note_texts(r.notes), c.notes);
        EXPECT_EQ(r.candidates, c.candidates);
    }
}

// A window title weighed by the safe reading, on an extension's page and on
// the screen: the same evidence and the same words either way.
TEST(CrossCheckTitle, SafeReadingWeighsATitleByThePage)
{
    const QString banner = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n";
    // Enough running text that the page has loaded.
    const QString notes = QString("Progress notes\n") + QString("Reviewed today, well, no change to the plan. ").repeated(8) +
                          "\n";
    const QString list = "Recently viewed\nORTIZ, Lena\t12/03/1980\nBYRNE, Tom\t01/01/1970\n";
    // The banner alone reads at 0.98. A title that can be explained away, as a heading or a listed
    // name, costs some confidence (0.85) without a dispute, while an unexplained other name gives
    // 0.55 and a dispute. With no patient on the page, a title reaches 0.8 with a date and 0.35
    // without. In the last row 06/15/2026 can only be month first, so the title's 04/07/1961 is 7
    // April and comes out as 07/04/1961.
    const struct {
        const char* what;
        QString page;
        const char* title;
        QString name, dob;
        double confidence;
        bool disputed;
        const char* note;  // a note that must be there, when not null
    } cases[] = {
        {"a title naming someone else disputes", banner, "SMITH, John - Helix - Google Chrome", "Jane Citizen",
         "04/07/1961", 0.55, true, "DISPUTED: page title says 'John Smith'"},
        {"a title phrase the page shows as its own heading is not a person", "Rapid Access\n" + banner,
         "Rapid Access - Helix - Google Chrome", "Jane Citizen", "04/07/1961", 0.85, false, "is a heading of the page"},
        {"a title naming someone the page shows only in a list is out of date", list + banner,
         "ORTIZ, Lena - Helix - Google Chrome", "Jane Citizen", "04/07/1961", 0.85, false, "only in a list"},
        {"a middle name left out of the title is the same person", "Patient: CITIZEN, Jane Mary\nDOB: 04/07/1961\n",
         "Jane Citizen - Helix - Google Chrome", "Jane Mary Citizen", "04/07/1961", 0.98, false, nullptr},
        {"a title cut short names no one", banner, "Jane CITIZ\xE2\x80\xA6 - Helix - Google Chrome", "Jane Citizen",
         "04/07/1961", 0.98, false, nullptr},
        {"a title alone, with a date: amber", notes, "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome",
         "Jane Citizen", "04/07/1961", 0.8, false, TITLE_ONLY_NOTE},
        {"a title alone, without a date: not usable", notes, "Jane Citizen - Helix - Google Chrome", "Jane Citizen", "",
         0.35, false, TITLE_ONLY_NOTE},
        {"a family name first without a comma", notes, "NAKASHIMA Kenji (03/03/1970) - Helix - Google Chrome",
         "Kenji Nakashima", "03/03/1970", 0.8, false, TITLE_ONLY_NOTE},
        {"a title alone over a page still loading names no one", "Loading\xE2\x80\xA6\n",
         "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome", "", "", 0, false, nullptr},
        {"a title alone over a list names no one", list + notes, "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome",
         "", "", 0, false, nullptr},
        {"a title alone over a page labelling another birth date names no one", "DOB: 09/09/1999\n" + notes,
         "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome", "", "", 0, false, nullptr},
        {"a title alone never takes the one date a page labels for no one", "DOB: 04/07/1961\n" + notes,
         "Jane Citizen - Helix - Google Chrome", "Jane Citizen", "", 0.35, false, TITLE_ONLY_NOTE},
        {"a title's date read in the page's order", "Visit 06/15/2026\n" + notes,
         "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome", "Jane Citizen", "07/04/1961", 0.8, false, TITLE_ONLY_NOTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString title = QString::fromUtf8(c.title);
        const PatientContext from_page = PageReader(TODAY).read_extension_page({c.page, title, 0.0, true, {}});
        // The screen route is put together by hand: the title's reading, then the page's. The
        // merge is handed these parsed readings and not the page text, so what it needs to know
        // about headings, lists or a page still loading has to travel inside them.
        std::vector<PatientContext> reads{parse_browser_title(title, TODAY)};
        PatientContext screen_page = parse_patient_banner(c.page, TODAY);
        screen_page.source = "uia/" + screen_page.source;
        reads.push_back(screen_page);
        const PatientContext from_screen = PageReader(TODAY).merge_screen_reads(reads);
        for (const PatientContext* r : {&from_page, &from_screen}) {
            SCOPED_TRACE(r == &from_page ? "extension" : "screen");
            EXPECT_EQ(r->name, c.name);
            EXPECT_EQ(r->dob, c.dob);
            EXPECT_NEAR(r->confidence, c.confidence, 1e-9);
            EXPECT_EQ(r->disputed, c.disputed);
            // A null note means nothing is checked about notes; it does not assert that there are
            // none.
            if (c.note) {
                EXPECT_TRUE(std::any_of(r->notes.begin(), r->notes.end(), [&](const Note& n) { return n.text.contains(c.note); }))
                    << note_texts(r->notes).join(" | ").toStdString();
            }
        }
    }
}

TEST(CrossCheckTitle, QuotingOfNamesInNotes)
{
    // A name with an apostrophe gets double quotes, so the quote marks can't be confused with the
    // name. The dispute note for Pat O'Brien above depends on this.
    EXPECT_EQ(quoted("Jane Citizen"), "'Jane Citizen'");
    EXPECT_EQ(quoted("O'Brien"), "\"O'Brien\"");
}

}  // namespace
