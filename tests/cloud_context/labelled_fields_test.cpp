/*
 * Checks how lines of page text become label and value pairs, and how one patient's name, birth
 * date, identifier and confidence are read from such lines. L and F build the inputs and expected
 * pairs from UTF-8 literals. The larger tests loop over a table of cases under a trace naming the
 * row, so a failure shows which input broke. Smaller tests cover list sizes, label normalising,
 * label-only lines and names that belong to other people.
 */
#include "cloud_context/labelled_fields.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

// Passed in as today's date so that results cannot change with the day the tests run.
const FixedToday TODAY(QDate(2026, 6, 15));

QStringList L(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines) out.append(QString::fromUtf8(l));
    return out;
}

// Order matters here: pairs are appended as written, so a comparison with the extracted fields
// also checks their sequence and that a repeated label was not stored twice.
Fields F(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Fields out;
    for (const auto& [l, v] : pairs) out.emplace_back(QString::fromUtf8(l), QString::fromUtf8(v));
    return out;
}

// Adding or removing a list entry means updating its count here; swapping one entry for another is
// not noticed.
TEST(LabelLists, Sizes)
{
    EXPECT_EQ(patient_name_labels().size(), 10);
    EXPECT_EQ(surname_labels().size(), 10);
    EXPECT_EQ(given_labels().size(), 16);
    EXPECT_EQ(dob_labels().size(), 17);
    EXPECT_EQ(id_labels().size(), 10);
    EXPECT_EQ(not_patient_labels().size(), 120);
    EXPECT_EQ(known_bare_labels().size(), 182);
}

// Case, dots, the closing colon and outer blanks go, but inner blanks stay: " Next  of kin " keeps
// its double space and so gives a different key from the single-spaced label.
TEST(NormLabel, Table)
{
    EXPECT_EQ(norm_label("Date of Birth:"), "date of birth");
    EXPECT_EQ(norm_label("D.O.B"), "dob");
    EXPECT_EQ(norm_label("Medicare No."), "medicare no");
    EXPECT_EQ(norm_label(" Next  of kin "), "next  of kin");
}

TEST(ExtractLabelledFields, Table)
{
    struct Case {
        const char* what;
        QStringList lines;
        Fields expected;
    };
    // A label with no value of its own takes the next non-blank line, unless that line is a label
    // too: "Name:", "DOB:", "04/09/1941" gives only dob. A value need not suit its label: "DOB
    // 04/09/1941" followed by "Ruth Brannock" stores the name under dob. Literals are split after
    // some escapes because a following hex digit, such as the D of DOB, would be read as part of
    // the escape.
    const Case cases[] = {
        {"value on next line", L({"Name:", "Ruth Brannock"}), F({{"name", "Ruth Brannock"}})},
        {"blank line passed over", L({"Name", "", "Ruth Brannock"}), F({{"name", "Ruth Brannock"}})},
        {"grid cells", L({"Surname", "BRANNOCK", "First name", "Ruth"}),
         F({{"surname", "BRANNOCK"}, {"first name", "Ruth"}})},
        {"several fields on one line", L({"Patient: BRANNOCK, Ruth   DOB: 04/09/1941"}),
         F({{"patient", "BRANNOCK, Ruth"}, {"dob", "04/09/1941"}})},
        {"trailing semicolon stripped", L({"Name: Ruth Brannock; DOB: 04/09/1941"}),
         F({{"name", "Ruth Brannock"}, {"dob", "04/09/1941"}})},
        {"label runs to the first colon", L({"Ruth Brannock  DOB: 04/09/1941"}),
         F({{"ruth brannock  dob", "04/09/1941"}})},
        {"bare label with digits", L({"DOB 04/09/1941", "Ruth Brannock"}), F({{"dob", "Ruth Brannock"}})},
        {"next line is another label", L({"Name:", "DOB:", "04/09/1941"}), F({{"dob", "04/09/1941"}})},
        {"next line is a bare label", L({"Surname", "Given name", "Ruth"}), F({{"given name", "Ruth"}})},
        {"address line", L({"https://pms.example/patient: 5 name: x"}), F({})},
        {"free text before the label", L({"Seen 12/03 by Dr X  Prescriber: Dr Y"}), F({})},
        {"first value wins", L({"Name: A B", "Name: C D"}), F({{"name", "A B"}})},
        {"tab and bullet start tokens", L({"Name: Ruth\tDOB: 01/01/1950 \xE2\x80\xA2 URN: 5"}),
         F({{"name", "Ruth"}, {"dob", "01/01/1950 \xE2\x80\xA2"}, {"urn", "5"}})},  // the bullet stays in the value before it
        {"no-break spaces count as blanks", L({"Name:\xC2\xA0Ruth\xC2\xA0\xC2\xA0" "DOB: 1/1/1950"}),
         F({{"name", "Ruth"}, {"dob", "1/1/1950"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(extract_labelled_fields(c.lines), c.expected);
    }
}

TEST(ReadLabelledPatient, Table)
{
    // An empty dob or identifier means the patient was found without it, while a null name means
    // no patient is returned at all.
    struct Case {
        const char* what;
        QStringList lines;
        const char* name;  // nullptr: absent
        const char* dob;
        const char* identifier;
        double confidence;
    };
    // At 25 characters this is too long to be accepted as an identifier.
    const std::string urn25(25, 'X');
    // The label that supplies the name sets the base score: 0.88 for patient or a surname and
    // first name pair, 0.86 for name. A birth date adds 0.10, so patient with a date gives 0.98
    // and name with a date 0.96; an identifier adds nothing. Without a usable dob label the
    // earliest date in the text is taken, 1980 over 1990.
    const Case cases[] = {
        {"name label, no dob", L({"Name:", "Ruth Brannock"}), "Ruth Brannock", "", "", 0.86},
        {"split name", L({"Surname", "BRANNOCK", "First name", "Ruth"}), "Ruth Brannock", "", "", 0.88},
        {"patient label with dob", L({"Patient: BRANNOCK, Ruth   DOB: 04/09/1941"}), "Ruth Brannock", "04/09/1941", "", 0.98},
        {"name label with dob", L({"Name: Ruth Brannock; DOB: 04/09/1941"}), "Ruth Brannock", "04/09/1941", "", 0.96},
        {"no name label", L({"Ruth Brannock  DOB: 04/09/1941"}), nullptr, "", "", 0},
        {"bare dob label only", L({"DOB 04/09/1941", "Ruth Brannock"}), nullptr, "", "", 0},
        {"patient tried before name", L({"Name: Medication List", "Patient: Ruth Brannock"}), "Ruth Brannock", "", "", 0.88},
        {"identifier", L({"Full name: Ruth Brannock", "URN: 12345 (active)"}), "Ruth Brannock", "", "12345", 0.86},
        {"impossible date passed over", L({"Patient: Ruth Brannock", "Date of birth: 32/13/1941", "DOB: 04/09/1941"}),
         "Ruth Brannock", "04/09/1941", "", 0.98},
        {"short label inside a line", L({"Patient: Ruth Brannock", "seen, dob 04/09/1941"}), "Ruth Brannock", "04/09/1941", "", 0.98},
        {"earliest date as last resort", L({"Patient: Ruth Brannock", "Seen 01/01/1990", "Seen 01/01/1980"}),
         "Ruth Brannock", "01/01/1980", "", 0.98},
        {"empty map", L({"just text"}), nullptr, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = read_labelled_patient(c.lines, TODAY);
        // A mismatch ends the whole test here, so later rows do not run. Past this check a present
        // result implies a non-null expected name, which the comparisons below rely on.
        ASSERT_EQ(p.has_value(), c.name != nullptr);
        if (!p) continue;
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->dob, c.dob);
        EXPECT_EQ(p->identifier, c.identifier);
        EXPECT_NEAR(p->confidence, c.confidence, 1e-9);
    }
    // An over-long URN value is passed over for the next identifier label.
    const auto p = read_labelled_patient(
        QStringList{"Patient: Ruth Brannock", QString::fromStdString("URN: " + urn25), "MRN: K-778"}, TODAY);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->identifier, "K-778");
}

// The colon must end the line once outer blanks are ignored; text after it, or a blank line, gives
// false.
TEST(IsLabelLine, Table)
{
    EXPECT_TRUE(is_label_line("Usual GP:"));
    EXPECT_TRUE(is_label_line("  Next of kin:  "));
    EXPECT_FALSE(is_label_line("Name: Ruth"));
    EXPECT_FALSE(is_label_line("   "));
}

// One value can yield several lower-case forms, with and without the title or the bracketed note,
// so "Dr Tom Nguyen" is barred both as "tom nguyen" and as "dr tom nguyen".
TEST(ForbiddenNames, OtherPeopleOnThePage)
{
    const auto f = forbidden_names(L({"Prescriber: Dr Tom Nguyen", "Next of Kin: Anna Brannock (daughter)"}));
    EXPECT_EQ(f, (QSet<QString>{"tom nguyen", "dr tom nguyen", "anna brannock", "anna brannock (daughter)"}));
}

}  // namespace
