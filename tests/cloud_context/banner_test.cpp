/*
 * Checks how page text becomes a patient's name, date of birth, identifier and confidence, without
 * any screen or file. The large table names the as-written rules explicitly, while the tests after
 * it use the parser's default rules. Each call gets the text and a fixed day and returns one
 * result, so the tests can run in any order. The last test looks at the check that decides whether
 * a line beside a name may supply its date.
 */
#include "cloud_context/first_rules.h"
#include "cloud_context/page_reader.h"

#include "qt_print.h"
#include "note_texts.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

// Ages and "recent" dates depend on this day: someone born on 04/09/1941 is 84, as the sample text
// says, because the birthday in 2026 is still to come.
const FixedToday TODAY(QDate(2026, 6, 15));

// Puts line breaks between the lines but none after the last, and reads the literals as UTF-8.
QString lines(std::initializer_list<const char*> ls)
{
    QStringList out;
    for (const char* l : ls) out.append(QString::fromUtf8(l));
    return out.join(u'\n');
}

// Each triple gives a name, a date and the rule that paired them, and the order of the triples
// matters in the comparison.
std::vector<Candidate> C(std::initializer_list<std::array<const char*, 3>> cs)
{
    std::vector<Candidate> out;
    for (const auto& c : cs) out.push_back({c[0], c[1], c[2]});
    return out;
}

// The rules as first written, still selectable (kestrova-inspect --rules
// as-written) so that every change can be compared with them.
TEST(ParsePatientBanner, WorkedExamples)
{
    struct Case {
        const char* what;
        QString text;
        const char* name;
        const char* dob;
        const char* identifier;
        double confidence;
        const char* source;
        std::vector<Candidate> candidates;  // checked when not empty
    };
    // Scores show which rule won. A name and date on one line give 0.95, and the word Patient
    // lifts that to 0.97. A "Born:" line under the name gives 0.94, but "Date of birth:" fails the
    // neighbour test, so the name scores 0.6, and 0.35 if there is no date at all. When Anna
    // (1970) and Ruth (1941) both stand next to a DOB, the earlier date wins although Anna comes
    // first; with equal dates and scores Anna stays.
    const Case cases[] = {
        {"labelled field", lines({"Patient: BRANNOCK, Ruth   DOB: 04/09/1941", "Usual GP: Dr Tom Nguyen", "Next of kin: Anna Brannock"}),
         "Ruth Brannock", "04/09/1941", "", 0.98, "banner:labelled-field",
         C({{"Ruth Brannock", "04/09/1941", "labelled field"}})},
        {"name and dob on one line", lines({"BRANNOCK, Ruth (04/09/1941) | Female | 84y", "Allergies: Penicillin", "Review 02/02/2026"}),
         "Ruth Brannock", "04/09/1941", "", 0.95, "banner:name+dob-same-line", {}},
        {"patient word lifts the score", lines({"BRANNOCK, Ruth (Patient) 04/09/1941", "Anna Brannock 12/12/1970"}),
         "Ruth Brannock", "04/09/1941", "", 0.97, "banner:name+dob-same-line",
         C({{"Ruth Brannock", "04/09/1941", "name+DOB on one line"}, {"Anna Brannock", "12/12/1970", "name+DOB on one line"}})},
        {"earliest date switch", lines({"Appointments today", "Anna Brannock", "DOB 12/12/1970", "Ruth Brannock", "DOB 04/09/1941"}),
         "Ruth Brannock", "04/09/1941", "", 0.94, "name next to DOB (earliest date on page)",
         C({{"Ruth Brannock", "04/09/1941", "name next to DOB"}, {"Anna Brannock", "12/12/1970", "name next to DOB"}})},
        {"labelled text", lines({"Consult notes", "Patient - Ruth Brannock", "Seen 03/03/2019"}),
         "Ruth Brannock", "03/03/2019", "", 0.85, "banner:labelled", {}},
        {"adjacent born line", lines({"Ruth Brannock", "Born: 04/09/1941"}),
         "Ruth Brannock", "04/09/1941", "", 0.94, "banner:name+dob-adjacent", {}},
        {"neighbour test fails, name only", lines({"Ruth Brannock", "Date of birth: 04/09/1941"}),
         "Ruth Brannock", "04/09/1941", "", 0.6, "banner:name-only", {}},
        {"name only without date", lines({"Ruth Brannock", "Allergies: nil known"}),
         "Ruth Brannock", "", "", 0.35, "banner:name-only", {}},
        {"identifier", lines({"BRANNOCK, Ruth (04/09/1941) URN: 12345"}),
         "Ruth Brannock", "04/09/1941", "12345", 0.95, "banner:name+dob-same-line", {}},
        {"forbidden doctor", lines({"Dr Tom Nguyen", "12/05/1932", "Ruth Brannock", "04/09/1941", "Notes", "Prescriber: Dr Tom Nguyen"}),
         "Ruth Brannock", "04/09/1941", "", 0.94, "banner:name+dob-adjacent", {}},
        {"labelled path lists other pairs", lines({"Ruth Brannock 04/09/1941", "Anna Brannock 12/12/1970", "Name: Ruth Brannock"}),
         "Ruth Brannock", "04/09/1941", "", 0.96, "banner:labelled-field",
         C({{"Ruth Brannock", "04/09/1941", "labelled field"}, {"Anna Brannock", "12/12/1970", "name+DOB on one line"}})},
        {"equal scores keep the first", lines({"Anna Brannock 12/12/1970", "Ruth Brannock 12/12/1970"}),
         "Anna Brannock", "12/12/1970", "", 0.95, "banner:name+dob-same-line", {}},
        {"identifier keyword ends at a word boundary", lines({"Identify: nobody", "Ruth Brannock 04/09/1941", "MRN 778-2"}),
         "Ruth Brannock", "04/09/1941", "778-2", 0.95, "banner:name+dob-same-line", {}},
        {"patient number", lines({"Ruth Brannock 04/09/1941", "Patient No. 4567"}),
         "Ruth Brannock", "04/09/1941", "4567", 0.95, "banner:name+dob-same-line", {}},
        {"dash DOB labelled text, recent labelled date", lines({"Ruth Brannock - DOB: 04/09/2025", "Seen 01/01/2026"}),
         "Ruth Brannock", "04/09/2025", "", 0.85, "banner:labelled", {}},
        {"CR and bars split lines", QString("Ruth Brannock\r\n|DOB 04/09/1941|"),
         "Ruth Brannock", "04/09/1941", "", 0.94, "banner:name+dob-adjacent", {}},
        {"no-break spaces and accents", QString::fromUtf8("Zo\xC3\xAB-Ann JOS\xC3\x89\xC2\xA0\xC2\xA0(04/09/1941)"),
         "Zo\xC3\xAB-Ann Jos\xC3\xA9", "04/09/1941", "", 0.95, "banner:name+dob-same-line", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are named here because the expected scores belong to them; a change to the
        // default rules must not affect this table.
        const auto r = parse_patient_banner(c.text, TODAY, Rules::as_written);
        EXPECT_EQ(r.name, QString::fromUtf8(c.name));
        EXPECT_EQ(r.dob, c.dob);
        EXPECT_EQ(r.identifier, c.identifier);
        // A tolerance is used because a score built from decimal fractions may not be exact in
        // binary.
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.patient_open, true);
        EXPECT_TRUE(note_texts(r.notes).isEmpty());
        if (!c.candidates.empty()) {
            EXPECT_EQ(r.candidates, c.candidates);
        }
    }
}

TEST(ParsePatientBanner, NoPatient)
{
    // Both texts give no patient, but the notes must tell an empty page from one that has text.
    for (const auto& [text, note] : std::vector<std::pair<QString, QString>>{
             {"", "empty text"}, {"Loading\nMenu", "no patient-shaped text found"}}) {
        const auto r = parse_patient_banner(text, TODAY);
        EXPECT_EQ(r.name, "");
        EXPECT_EQ(note_texts(r.notes), QStringList{note});
        EXPECT_TRUE(r.candidates.empty());
        // Left unset, not false: finding no name is no proof that no patient is open.
        EXPECT_FALSE(r.patient_open.has_value());
        EXPECT_EQ(r.confidence, 0.0);
        EXPECT_FALSE(r.usable());
    }
}

TEST(ParsePatientBanner, LongTextIsParsedWholeButKeptShort)
{
    // The patient line starts after 150,000 characters, beyond the 100,000 that are kept, so the
    // name can be found only if parsing comes before the cut.
    QString text = QString(150000, u'x') + "\nPatient: Ruth Brannock   DOB 04/09/1941";
    const auto r = parse_patient_banner(text, TODAY);
    EXPECT_EQ(r.name, "Ruth Brannock");
    EXPECT_EQ(r.full_text.size(), 100000);
    EXPECT_EQ(r.raw.size(), 500);
    // Cuts count characters: a text of emoji is cut after 500 of them, not 500 UTF-16 units.
    QString emoji;
    for (int i = 0; i < 600; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    // QString::size counts UTF-16 units and each of these emoji takes two, so 500 kept characters
    // give 1000. A cut at 500 units would keep only 250 of them.
    EXPECT_EQ(parse_patient_banner(emoji, TODAY).raw.size(), 1000);
}

TEST(ParsePatientBanner, MacSurnameCanBeCaptured)
{
    const auto r = parse_patient_banner("MCDONALD, Ruth (04/09/1941)", TODAY);
    // The surname in capitals must come back with its inner capital, not as Mcdonald.
    EXPECT_EQ(r.name, "Ruth McDonald");
}

TEST(NeighbourTest, Table)
{
    EXPECT_TRUE(passes_neighbour_test("DOB: 04/09/1941 (84y)", TODAY));
    // The same date as above passes after "DOB:" but not after "Date of birth:", which is why the
    // matching row of the large table ends as name only.
    EXPECT_FALSE(passes_neighbour_test("Date of birth: 04/09/1941", TODAY));
    // This date lies about 17 months before the fixed day.
    EXPECT_FALSE(passes_neighbour_test("01/01/2025", TODAY));  // recent and unlabelled
}

}  // namespace
