// Learning where a practice system shows its open patient from the labels
// printed: trust is earned from two different patients, never from one
// wrong label, lost by a replaced pre-fill, and relearned when the layout
// changes. Nothing learned names a patient.
#include "cloud_context/band.h"
#include "cloud_context/learned.h"
#include "cloud_context/page_reader.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

// The ages given below are plain text, so they hold for this day alone: Ben, born 19 July 1975, is
// still 50 on 15 June 2026. Moving the day past a birthday means rewriting them.
const FixedToday TODAY(QDate(2026, 6, 15));
const QString URL = QStringLiteral("https://clinic.example-pms.test/pt/%1/summary");
const QString TITLE = QStringLiteral("Summary | ExamplePMS - Google Chrome");

struct Who {
    const char* family;
    const char* given;
    const char* dob_shown;  // as the banner writes it
    const char* dob;        // dd/mm/yyyy
    const char* age;
};
const Who ANNA{"PERAKI", "Anna", "03 Feb 1981", "03/02/1981", "45y"};
const Who BEN{"OKAFOR", "Ben", "19 Jul 1975", "19/07/1975", "50y"};
const Who CARA{"LINDQVIST", "Cara", "28 Nov 1990", "28/11/1990", "35y"};
const Who DEV{"SHARMA", "Dev", "07 Mar 1962", "07/03/1962", "64y"};

// Turns the banner's spelling into the label's: PERAKI becomes peraki, then its first letter is
// put back from the original, which gives "Anna Peraki".
QString name_of(const Who& w) { return QString::fromUtf8(w.given) + u' ' + QString::fromUtf8(w.family).toLower().replace(0, 1, QString::fromUtf8(w.family).left(1)); }

// Shared by the record and the hover card, so the menu lines cannot tell the two apart. The
// closing line break lets the text that follows start on its own line.
const QString TOP = QStringLiteral("ExamplePMS\nNorth Road Surgery\nHome\nBook\nInbox\nReports\n");

// A record: the banner under the menu.
QString record(const Who& w)
{
    // The arguments go in as family, given, birth date, age, but the age is placed before the
    // date: Anna gives "PERAKI, Anna" over "Female · 45y · 03 Feb 1981".
    return TOP + QStringLiteral("%1, %2\nFemale · %4 · %3\nNHI ZZZ0001\nSummary\nNotes\nProblems\nAsthma\n")
                     .arg(QString::fromUtf8(w.family), QString::fromUtf8(w.given), QString::fromUtf8(w.dob_shown),
                          QString::fromUtf8(w.age));
}
// The day book with a hover card at the end: no record open.
QString hover_card(const Who& w)
{
    // The name line has the same form as the record's banner. What differs is the DOB before the
    // date and the place, below a day list that names other people.
    return TOP + QStringLiteral("Book\nMonday 15 June 2026\n09:00\tSMITH, Jo · Review\n09:15\tLEE, Kim · Cough\nPrint day list\n"
                                "%1, %2\nFemale · %4 · DOB %3\nMob 021 000 000\nOpen record\n")
                     .arg(QString::fromUtf8(w.family), QString::fromUtf8(w.given), QString::fromUtf8(w.dob_shown),
                          QString::fromUtf8(w.age));
}
// The same record after the product's update.
QString record_v2(const Who& w)
{
    // Name order, date form and menu all differ from the first layout: Cara stands as "Cara
    // LINDQVIST" over "Born 28/11/1990", with no comma and no age.
    return QStringLiteral("ExamplePMS 7\nNorth Road Surgery\nDiary\nWorkflow\nRecord\nPatient\n%2 %1\nBorn %3 · Female\nSummary\n")
        .arg(QString::fromUtf8(w.family), QString::fromUtf8(w.given), QString::fromUtf8(w.dob));
}

// GoogleTest builds a new fixture for each test, so nothing learned carries over: what a read
// gives depends on the prints made earlier in the same test.
class Learning : public ::testing::Test {
protected:
    PageReader reader{TODAY};
    LearnedShapes shapes;

    PatientContext read(const QString& text)
    {
        // The shapes are attached to a copy, so the fixture's own reader, which print hands on, is
        // not tied to them by a read.
        PageReader r = reader;
        r.consult(&shapes);
        PageSnapshot page;
        page.text = text;
        page.title = TITLE;
        page.url = URL.arg(4711);
        return r.read_extension_page(page);
    }
    // Stands for a label printed while the page shows this text. The name and birth date are
    // passed apart from the text, so a test can print someone the page does not show. The tests
    // search the returned message for its wording.
    QString print(const QString& text, const QString& name, const QString& dob)
    {
        return learn_from_print(shapes, PrintedLabel{text, TITLE, URL.arg(4711), name, dob}, reader,
                                QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
    }
    QString print(const QString& text, const Who& w) { return print(text, name_of(w), QString::fromUtf8(w.dob)); }
    Band band(const QString& text) { return shown_as(read(text)).band; }
};

// Compares the beginning only, so a test can pin the opening words of a note and leave the rest of
// it free.
bool has_note_starting(const PatientContext& r, const QString& start)
{
    return std::any_of(r.notes.begin(), r.notes.end(), [&](const Note& n) { return n.text.startsWith(start); });
}

TEST_F(Learning, NothingIsBlueUntilTwoDifferentPatientsStoodThere)
{
    EXPECT_EQ(band(record(ANNA)), Band::amber_usable);
    EXPECT_TRUE(has_note_starting(read(record(ANNA)), QStringLiteral("Kestrova is still learning clinic.example-pms.test")));
    print(record(ANNA), ANNA);
    print(record(ANNA), ANNA);  // the same patient again teaches nothing new
    EXPECT_EQ(band(record(BEN)), Band::amber_usable);
    print(record(BEN), BEN);
    // Cara has not been printed here, so her blue comes from where the banner stands and not from
    // her having been seen before.
    const PatientContext r = read(record(CARA));
    EXPECT_EQ(shown_as(r).band, Band::blue);
    EXPECT_EQ(r.name, QStringLiteral("Cara Lindqvist"));
    EXPECT_TRUE(r.learned.trusted);
    EXPECT_FALSE(r.learned.shape.isEmpty());
}

TEST_F(Learning, ALookAlikeOnATrustedSystemIsOfferedNeverFilledIn)
{
    print(record(ANNA), ANNA);
    print(record(BEN), BEN);
    const PatientContext r = read(hover_card(CARA));
    EXPECT_TRUE(r.name.isEmpty());
    EXPECT_FALSE(shown_as(r).prefill);
    // An ASSERT, because front() on an empty list is undefined and the test must stop here
    // instead.
    ASSERT_FALSE(r.candidates.empty());
    EXPECT_EQ(r.candidates.front().name, QStringLiteral("Cara Lindqvist"));
    EXPECT_TRUE(has_note(r.notes, QStringLiteral("this is not where clinic.example-pms.test usually shows the open patient - "
                                                 "choose or type")));
}

TEST_F(Learning, OneWrongLabelDoesNotTeachASecond)
{
    // A hurried clinician prints the hover card's patient on a cold system.
    print(hover_card(DEV), DEV);
    // The record's banner is not where that label stood: offered, not filled in.
    EXPECT_FALSE(shown_as(read(record(ANNA))).prefill);
    // Anna twice and Ben once make two different patients for the record's banner, while the hover
    // card's place still has Dev alone. That is why Cara is blue in one and not in the other.
    print(record(ANNA), ANNA);
    print(record(ANNA), ANNA);
    print(record(BEN), BEN);
    const PatientContext hover = read(hover_card(CARA));
    EXPECT_FALSE(shown_as(hover).prefill);
    EXPECT_NE(shown_as(hover).band, Band::blue);
    EXPECT_EQ(band(record(CARA)), Band::blue);
}

TEST_F(Learning, AShapeWhosePatientWasReplacedIsNeverBlueAgain)
{
    print(record(ANNA), ANNA);
    print(record(BEN), BEN);
    ASSERT_EQ(band(record(CARA)), Band::blue);
    // Pre-filled Cara; the user printed someone else.
    EXPECT_NE(print(record(CARA), DEV).indexOf(QStringLiteral("never blue again")), -1);
    // Dev and Ben's neighbour Anna would be enough to earn blue on an untaught system, as the
    // first test shows; here they must not win it back.
    print(record(DEV), DEV);
    print(record(ANNA), ANNA);
    EXPECT_NE(band(record(BEN)), Band::blue);
}

TEST_F(Learning, ALayoutChangeIsNoticedSaidAndRelearned)
{
    print(record(ANNA), ANNA);
    print(record(BEN), BEN);
    ASSERT_EQ(band(record(CARA)), Band::blue);
    // After the update the old banner is nowhere: each label is chosen or typed.
    EXPECT_FALSE(shown_as(read(record_v2(CARA))).prefill);
    // Cara and Dev are already two different patients on the new layout, yet Ben's read below is
    // still not blue. Blue is expected only after Ben and Anna have been printed there too.
    print(record_v2(CARA), CARA);
    const QString said = print(record_v2(DEV), DEV);
    EXPECT_NE(said.indexOf(QStringLiteral("clinic.example-pms.test looks different since its update: check labels carefully "
                                          "until Kestrova has relearned it")),
              -1);
    PatientContext r = read(record_v2(BEN));
    EXPECT_TRUE(has_note_starting(r, QStringLiteral("clinic.example-pms.test looks different since its update")));
    EXPECT_NE(shown_as(r).band, Band::blue);
    print(record_v2(BEN), BEN);
    print(record_v2(ANNA), ANNA);
    EXPECT_EQ(band(record_v2(CARA)), Band::blue);
    // The banner learned before the change gives no blue.
    EXPECT_NE(band(record(CARA)), Band::blue);
}

TEST_F(Learning, ATypedNameIsLearnedOnlyWhereItStandsInOnePlace)
{
    // Not a name the page's reading finds: "Ann Peraki" stands nowhere.
    EXPECT_NE(print(record(ANNA), QStringLiteral("Ann Peraki"), QString::fromUtf8(ANNA.dob)).indexOf(QStringLiteral("do not stand")), -1);
    // The refused print must leave no patient counted on any shape, or a mistyped name would help
    // a place towards blue.
    for (const LearnedShape& s : shapes.systems.begin()->second.shapes) EXPECT_TRUE(s.patients.isEmpty());
}

TEST_F(Learning, NothingLearnedNamesAPatient)
{
    for (const Who* w : {&ANNA, &BEN, &CARA, &DEV}) print(record(*w), *w);
    const QString file = QString::fromUtf8(QJsonDocument(shapes.to_json()).toJson());
    for (const Who* w : {&ANNA, &BEN, &CARA, &DEV}) {
        // Case is ignored because the banner writes PERAKI and the label Peraki. Short names also
        // match inside longer words, so a saved key containing "dev" or "ben" would fail this
        // test.
        EXPECT_FALSE(file.contains(QString::fromUtf8(w->family), Qt::CaseInsensitive)) << w->family;
        EXPECT_FALSE(file.contains(QString::fromUtf8(w->given), Qt::CaseInsensitive)) << w->given;
        EXPECT_FALSE(file.contains(QString::fromUtf8(w->dob))) << w->dob;
        EXPECT_FALSE(file.contains(QString::fromUtf8(w->dob_shown))) << w->dob_shown;
    }
    EXPECT_FALSE(file.contains(QStringLiteral("ZZZ0001")));
    EXPECT_FALSE(file.contains(QStringLiteral("4711")));
    // The checks above would also pass on an empty file; this one shows that the address was kept,
    // with the record number replaced.
    EXPECT_TRUE(file.contains(QStringLiteral("clinic.example-pms.test/pt/{id}/summary")));
}

TEST(LearnedSystems, AreTheHostOrTheTitlesProduct)
{
    struct Row {
        const char* url;
        const char* title;
        const char* system;
    };
    // With an address, the host in lower case is the system. Without one, it comes from the title:
    // the second row keeps "Harakeke" and drops the patient, the page and the browser. With
    // neither, it is empty.
    const Row rows[] = {
        {"https://Kererurd.Harakeke.co.nz/pt/204117/summary", "", "kererurd.harakeke.co.nz"},
        {"", "NGATA, David · Summary | Harakeke - Google Chrome", "Harakeke"},
        {"", "Overview – Kōwhai Clinical 7 — Mozilla Firefox", "Kōwhai Clinical 9"},
        {"", "", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(system_of(QString::fromUtf8(r.url), QString::fromUtf8(r.title)), QString::fromUtf8(r.system)) << r.title;
    // Query names stay but their values go, even a plain word such as split; in the path, 204117
    // becomes {id} while labs stays.
    EXPECT_EQ(address_template(QStringLiteral("https://a.example/pt/204117/labs?result=R-88&view=split")),
              QStringLiteral("a.example/pt/{id}/labs?result={v}&view={v}"));
    // An address that carries the patient's name keeps none of it.
    EXPECT_EQ(address_template(QStringLiteral("https://a.example/patients/peraki-anna/summary"), {"anna", "peraki"}),
              QStringLiteral("a.example/patients/{id}/summary"));
}

}  // namespace
