#include "capture.h"

#include "fake_clock.h"
#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova;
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

TEST(Capture, TitleConfirmsOverridesOrDisputes)
{
    Store s;
    s.put(PAGE, "CITIZEN, Jane (04/07/1961) - Helix - Google Chrome");
    auto rec = capture_from_extension(s.store, TODAY);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->name, "Jane Citizen");
    EXPECT_TRUE(rec->source.startsWith("extension/"));
    EXPECT_TRUE(rec->notes.contains("confirmed by page title"));
    EXPECT_LE(rec->confidence, 0.99);

    Store o;
    o.put("Patient: CITIZEN, Jane\nDOB: 04/07/1961\nRecent: SMITH, John 01/02/1950\n",
          "SMITH, John - Helix - Google Chrome");
    rec = capture_from_extension(o.store, TODAY);
    EXPECT_EQ(rec->name, "John Smith");
    EXPECT_TRUE(rec->source.endsWith("+title"));
    EXPECT_GE(rec->confidence, 0.9);
    EXPECT_TRUE(rec->notes.contains(
        "page pick 'Jane Citizen' overridden: the page title names 'John Smith' and they are on the page"));
    ASSERT_FALSE(rec->candidates.empty());
    EXPECT_EQ(rec->candidates.front().name, "John Smith");
    EXPECT_TRUE(std::any_of(rec->candidates.begin(), rec->candidates.end(),
                            [](const context::Candidate& c) { return c.name == "Jane Citizen"; }));

    Store d;
    d.put(PAGE, "SMITH, John - Helix - Google Chrome");
    rec = capture_from_extension(d.store, TODAY);
    EXPECT_TRUE(rec->disputed);
    EXPECT_LE(rec->confidence, 0.55);
    EXPECT_TRUE(rec->notes.contains("DISPUTED: page title says 'John Smith'"));
    // The popup asks the user to choose: the page's pick and the title's name
    // are the two offered (once nothing was listed and Enter printed the pick).
    ASSERT_GE(rec->candidates.size(), 2u);
    EXPECT_EQ(rec->candidates[0], (context::Candidate{"Jane Citizen", "04/07/1961", "labelled field"}));
    EXPECT_EQ(rec->candidates[1], (context::Candidate{"John Smith", "", "title"}));
}

TEST(Capture, AgeFocusAndFallback)
{
    Store s;
    s.put(PAGE, "", false);
    s.clock.advance(25);
    auto rec = capture_from_extension(s.store, TODAY);
    EXPECT_TRUE(rec->notes.contains("snapshot is 25s old"));
    EXPECT_TRUE(rec->notes.contains("page was not the focused tab - check carefully"));

    Store ten;
    ten.put(PAGE, "");
    ten.clock.advance(10);
    EXPECT_FALSE(capture_from_extension(ten.store, TODAY)->notes.join('|').contains("old"));

    Store empty;
    EXPECT_FALSE(capture_from_extension(empty.store, TODAY).has_value());
    const auto none = capture_patient(empty.store, TODAY);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_EQ(none.source, "none");
    EXPECT_TRUE(none.notes.contains(TIP_NOTE));
    EXPECT_EQ(quoted("O'Brien"), "\"O'Brien\"");
}

}  // namespace
