/*
 * Exercises the reading of birth dates, from a single date in free text up to the choice of one
 * date for a named person on a page. The lower tests build on the upper ones: a date must first be
 * recognised and be a real day that is not in the future, then a birth-date label, its age or its
 * distance from the name decides whether it counts. Results are text in day/month/year form, with
 * an empty string for none. The last test covers the limit for a usable patient and the one-line
 * text form.
 */
#include "cloud_context/dates.h"
#include "cloud_context/patient_context.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

// The tables place "today" at 15/06/2026 and "tomorrow" at 16/06/2026, so their rows hold only
// while this date stays put.
const FixedToday TODAY(QDate(2026, 6, 15));

// The function searches the text and returns the first date that holds up, so 31/02/1950 is passed
// over for the next one. Short years take the latest century that is not in the future: 01/01/26
// is 2026, but 01/01/27 would be 2027 and becomes 1927.
TEST(NormaliseDob, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"13/07/37", "13/07/1937"},
        {"5.7.1950", "05/07/1950"},
        {"13 Sept 1937", "13/09/1937"},
        {"13-September-1937", "13/09/1937"},
        {"13 Sep 1937", "13/09/1937"},
        {"4 July 1941", "04/07/1941"},
        {"4 June 1941", "04/06/1941"},
        {"4 Marc 1941", "04/03/1941"},        // first four letters unknown, first three are "mar"
        {"4 Foo 1941 or 5 Jan 1942", "05/01/1942"},  // a month word that is no month is passed over
        {"03/04/2010", "03/04/2010"},          // day first
        {"31/02/1950 or 28/02/1950", "28/02/1950"},
        {"12/03/1985 then 1985-03-13", "13/03/1985"},  // year-month-day shape first
        {"31/12/1899", ""},
        {"16/06/2026", ""},                   // tomorrow
        {"15/06/2026", "15/06/2026"},         // today
        {"X13/07/1937", ""},                  // no word boundary
        {"01/01/26", "01/01/2026"},
        {"01/01/27", "01/01/1927"},
        {"01/01/0050", "01/01/1950"},         // leading zeros count by value
        {"01/01/050", "01/01/1950"},          // so does a three-digit spelling of 50
        {"01/01/195", ""},                    // a three-digit year fails
        {"1941-09-04", "04/09/1941"},
        {"Born \xD9\xA4/\xD9\xA9/\xD9\xA1\xD9\xA9\xD9\xA4\xD9\xA1", "04/09/1941"},  // Arabic-Indic digits
        {"", ""},
        {"no date here", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalise_dob(QString::fromUtf8(in), TODAY), out) << in;
}

// Unlike normalise_dob, the whole entry must be the date, so "DOB 12/03/1950" is refused. Blank
// input is not a refusal: it gives a value holding an empty string, which callers must tell apart
// from no value.
TEST(ReadTypedDob, Table)
{
    // nullptr: refused. Typed dates once printed exactly as typed.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {" 04/09/1941 ", "04/09/1941"},
        {"1/2/45", "01/02/1945"},
        {"4.9.1941", "04/09/1941"},
        {"13 Sept 1937", "13/09/1937"},
        {"1941-09-04", "04/09/1941"},
        {"15/06/2026", "15/06/2026"},  // born today
        {"31/02/1950", nullptr},
        {"16/06/2026", nullptr},       // tomorrow
        {"01/01/2030", nullptr},
        {"31/12/1899", nullptr},
        {"12/03/1950 x", nullptr},     // more than the date
        {"DOB 12/03/1950", nullptr},
        {"12/03", nullptr},
        {"yesterday", nullptr},
    };
    for (const auto& [typed, expected] : cases) {
        const auto got = read_typed_dob(QString::fromUtf8(typed), TODAY);
        if (!expected) {
            // The message dereferences the optional, which is fine because the streamed part is
            // evaluated only when the check fails, that is, when there is a value.
            EXPECT_FALSE(got.has_value()) << typed << " -> " << got->toStdString();
        } else {
            ASSERT_TRUE(got.has_value()) << typed;
            EXPECT_EQ(*got, QString::fromUtf8(expected)) << typed;
        }
    }
}

// Dots and blanks between the three letters are accepted, but the label must stand as a word of
// its own, so "Adobe" and "Newborn" do not count.
TEST(DobIsLabelled, Table)
{
    const std::pair<const char*, bool> cases[] = {
        {"DOB", true}, {"D.O.B.", true}, {"D. O. B.", true}, {"D O B", true}, {"dob:", true},
        {"Dobson", false}, {"Adobe", false}, {"Date of  Birth", true}, {"Birthdate", true},
        {"Birth Date", true}, {"born", true}, {"Newborn", false}, {"reborn", false}, {"", false},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(dob_is_labelled(in), out) << in;
}

TEST(PlausibleUnlabelledDob, ExactBoundary)
{
    const QDate today = TODAY.date();
    // 1095 days is three years of 365. Counted back from 15/06/2026 across the leap day of 2024 it
    // lands on 16/06/2023, the latest date accepted; 17/06/2023 is too recent.
    EXPECT_TRUE(plausible_unlabelled_dob(today.addDays(-1095).toString("dd/MM/yyyy"), TODAY));
    EXPECT_FALSE(plausible_unlabelled_dob(today.addDays(-1094).toString("dd/MM/yyyy"), TODAY));
    EXPECT_FALSE(plausible_unlabelled_dob("", TODAY));
    EXPECT_FALSE(plausible_unlabelled_dob("31/02/1950", TODAY));
    EXPECT_FALSE(plausible_unlabelled_dob("1950-01-01", TODAY));
}

// Without a label the earliest date wins, and a recent one such as 10/10/2025 is left out. With a
// label even a recent date is taken, ahead of older ones.
TEST(EarliestAndPageDob, Table)
{
    EXPECT_EQ(earliest_dob("Review 01/02/2019, started 05/06/2015, printed 10/10/2025", TODAY), "05/06/2015");
    EXPECT_EQ(earliest_dob("printed 10/10/2025", TODAY), "");
    EXPECT_EQ(page_dob("Seen 01/01/1990\nDOB: 02/03/2025\nReview 01/01/2000", TODAY), "02/03/2025");
    EXPECT_EQ(page_dob("Seen 01/01/1990 | Review 01/01/2000", TODAY), "01/01/1990");
    // A label in one segment does not lend itself to a date in the next.
    EXPECT_EQ(page_dob("DOB:\n02/03/2025\n01/01/1990", TODAY), "01/01/1990");
}

// Words of one letter are ignored and the others must match whole words in either order, so "J
// Smith" is found in "Smith, Jane" but "Jo" is not found in "John".
TEST(NameInText, Table)
{
    struct Case {
        const char* name;
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"Ruth Brannock", "BRANNOCK, Ruth", true},
        {"Jo Smith", "John Smith", false},
        {"J Smith", "Smith, Jane", true},
        {"Zo\xC3\xAB Adams", "ZO ADAMS", true},  // letters beyond a-z split words
        {"", "x", false},
        {"Ruth", "", false},
        {"J K", "J K", false},  // no word of two letters
        {"O'Brien Mary", "mary o'brien", true},
    };
    for (const auto& c : cases) EXPECT_EQ(name_in_text(QString::fromUtf8(c.name), c.text), c.expected) << c.name;
}

TEST(DobNearName, LabelledBelowBeatsOlderUnlabelledAbove)
{
    // The labelled date lies three lines below the name, the last line looked at; one line further
    // down it no longer counts.
    const QString text = "01/01/1930\nRuth Brannock\nsomething\nmore\nDOB: 04/09/1941";
    EXPECT_EQ(dob_near_name(text, "Ruth Brannock", TODAY), "04/09/1941");
    EXPECT_EQ(dob_near_name("Ruth Brannock\n05/05/1960\n01/01/1950", "Ruth Brannock", TODAY), "01/01/1950");
    // Only unlabelled, too recent dates: nothing.
    EXPECT_EQ(dob_near_name("Ruth Brannock\n01/01/2025", "Ruth Brannock", TODAY), "");
    // Outside the window (four lines below) the date is not looked at.
    EXPECT_EQ(dob_near_name("Ruth Brannock\na\nb\nc\nDOB 04/09/1941", "Ruth Brannock", TODAY), "");
    EXPECT_EQ(dob_near_name("Anna Other\nDOB 04/09/1941", "Ruth Brannock", TODAY), "");
}

TEST(PatientContext, UsableAndText)
{
    PatientContext c;
    c.name = "Ruth Brannock";
    c.dob = "04/09/1941";
    c.source = "banner:labelled-field";
    c.confidence = 0.98;
    EXPECT_EQ(c.to_text(), "Ruth Brannock DOB=04/09/1941 [banner:labelled-field 0.98]");
    // The limit is inclusive: 0.5 is usable and 0.49 is not. A dispute rules the pick out at any
    // confidence, yet the text form below shows no trace of it.
    c.confidence = 0.5;
    EXPECT_TRUE(c.usable());
    c.confidence = 0.49;
    EXPECT_FALSE(c.usable());
    c.confidence = 0.99;
    c.disputed = true;
    EXPECT_FALSE(c.usable());
    c.dob.clear();
    EXPECT_EQ(c.to_text(), "Ruth Brannock DOB=? [banner:labelled-field 0.99]");
    PatientContext none;
    none.source = "none";
    EXPECT_EQ(none.to_text(), "<no patient> (source=none, open=None)");
}

}  // namespace
