#include "cloud_context/cross_check.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::context;

namespace {

const FixedToday TODAY(QDate(2026, 6, 15));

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

const QString PAGE = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nAllergies: nil\nRecent visits\nSMITH, John 01/02/1950\n";

// The safe reading never lets a title override the page (titles go stale,
// or name someone the page only lists): a title naming someone else who is
// on the page disputes the pick, and offers that person with only the date
// the page gives them ("SMITH, John 01/02/1950" in a list of visits is a
// visit).
TEST(CrossCheckTitle, SafeReadingDisputesAndNeverOverrides)
{
    const PatientContext r = cross_check_title(pick("Jane Citizen", "04/07/1961", 0.98), "SMITH, John - Helix - Google Chrome",
                                               PAGE, TODAY);
    EXPECT_EQ(r.name, "Jane Citizen");
    EXPECT_TRUE(r.disputed);
    EXPECT_NEAR(r.confidence, 0.55, 1e-9);
    EXPECT_EQ(r.notes, QStringList{"DISPUTED: page title says 'John Smith'"});
    EXPECT_EQ(r.candidates, (std::vector<Candidate>{{"Jane Citizen", "04/07/1961", "extension/banner:labelled-field"},
                                                    {"John Smith", "", "title"}}));
    const PatientContext banner = cross_check_title(pick("Jane Citizen", "04/07/1961", 0.98),
                                                    "SMITH, John - Helix - Google Chrome",
                                                    PAGE + "SMITH, John   DOB 01/02/1950   M   76y\n", TODAY);
    EXPECT_EQ(banner.name, "Jane Citizen");
    ASSERT_EQ(banner.candidates.size(), 2u);
    EXPECT_EQ(banner.candidates[1].dob, "01/02/1950");
}

TEST(CrossCheckTitle, ConfirmsOverridesDisputesOrLeavesAlone)
{
    const Candidate jane{"Jane Citizen", "04/07/1961", "labelled field"};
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
        {"a middle name left out of the title: unchanged", pick("Jane Mary Citizen", "04/07/1961", 0.8),
         "CITIZEN, Jane - Google Chrome", "Jane Mary Citizen", "04/07/1961", "extension/banner:labelled-field", 0.8, false,
         {}, {}},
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
        const PatientContext r = cross_check_title(c.in, QString::fromUtf8(c.title), PAGE, TODAY, Rules::as_written);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.dob, c.dob);
        EXPECT_EQ(r.source, c.source);
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
        EXPECT_EQ(r.disputed, c.disputed);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_EQ(r.candidates, c.candidates);
    }
}

TEST(CrossCheckTitle, QuotingOfNamesInNotes)
{
    EXPECT_EQ(quoted("Jane Citizen"), "'Jane Citizen'");
    EXPECT_EQ(quoted("O'Brien"), "\"O'Brien\"");
}

}  // namespace
