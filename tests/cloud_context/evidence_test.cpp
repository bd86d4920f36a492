// The safe reading of a page: right, or it says it cannot tell. Every row is
// a way a page put the wrong person, or a wrong date, on a specimen label
// under the first rules.
#include "cloud_context/page_reader.h"
#include "cloud_context/evidence.h"

#include "qt_print.h"
#include "note_texts.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

// Many rows pair a birth date with a stated age, and those agree on this day. The toddler born
// 03/12/2024 is 1y 6m old on 15 June 2026; moving the day can turn such rows into mismatches.
const FixedToday TODAY(QDate(2026, 6, 15));

// One page and what must be read from it. Name and date are compared in each row, so an empty
// string there demands that nothing was found. Source, confidence and note can be switched off one
// by one, with null or a negative number, where a row is about something else.
struct Expect {
    const char* what;
    QString text;
    // Dates are expected as day/month/year with two-digit days and months, however the page writes
    // them: 3/3/1941, 19-05-1944 and 1990-02-03 become 03/03/1941, 19/05/1944 and 03/02/1990.
    QString name, dob;
    const char* source;   // checked when not null
    double confidence;    // checked when >= 0
    const char* note;     // a note that must be there, when not null
};

// Reads the page text with parse_patient_banner alone, so no window title has a say in these
// results. The expectations don't stop at the first failure, so one run shows everything wrong
// with a row.
void check(const Expect& c)
{
    SCOPED_TRACE(c.what);
    const PatientContext r = parse_patient_banner(c.text, TODAY);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.dob, c.dob);
    if (c.source) {
        EXPECT_EQ(r.source, c.source);
    }
    // Zero is a real expectation, the confidence of a page that names no one, which is why a
    // negative number is the value that skips this check.
    if (c.confidence >= 0) {
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
    }
    // A part of the note is enough. "several people are named as the patient" also matches the
    // longer note that goes on to list the names, so rows need not repeat them. On failure the
    // notes that were found are printed.
    if (c.note) {
        EXPECT_TRUE(std::any_of(r.notes.begin(), r.notes.end(), [&](const Note& n) { return n.text.contains(c.note); }))
            << note_texts(r.notes).join(" | ").toStdString();
    }
    // Blue (0.9 and over) only with the page's own word for it.
    if (r.confidence >= 0.9) {
        // Runs for each row, including those that leave the source unchecked. A name that merely
        // stands alone under a heading is expected at 0.6 elsewhere in these tables; if such a
        // reading climbed to 0.9 it would look as sure as a labelled one.
        EXPECT_NE(r.source, "banner:heading-name");
    }
}

// A page naming a few people, each as its patient, names no one, but
// offers them to choose from; a page naming many offers no one.
TEST(SafeReading, AFewPeopleNamedAsThePatientAreOfferedNeverChosen)
{
    // Both people carry the same kind of label and a labelled date, so nothing on the page ranks
    // one above the other. The name stays empty while both are handed over, in page order, for a
    // person to choose from.
    const QString two = "Tab 1\nPatient: Harriet Lowell   DOB: 10/10/1970\nTab 2\nPatient: Gideon Marsh   DOB: 12/12/1945";
    const PatientContext r = parse_patient_banner(two, TODAY);
    EXPECT_EQ(r.name, "");
    EXPECT_FALSE(r.usable());
    EXPECT_EQ(r.candidates, (std::vector<Candidate>{{"Harriet Lowell", "10/10/1970", "banner:labelled-field"},
                                                    {"Gideon Marsh", "12/12/1945", "banner:labelled-field"}}));
    // Four different names sharing one birth date, so they can be told apart by name alone. Two
    // people are offered above and four are not; the cut-off lies between them, and three is not
    // pinned here.
    QString four;
    for (const char* name : {"Harriet Lowell", "Gideon Marsh", "Anna Brannock", "Ruth Brannock"})
        four += QString("Patient: %1   DOB: 10/10/1970\n").arg(name);
    EXPECT_TRUE(parse_patient_banner(four, TODAY).candidates.empty());
    // A list's rows are not patient evidence.
    EXPECT_TRUE(parse_patient_banner("BRANNOCK, Ruth (Patient) 04/09/1941\nAnna Brannock 12/12/1970", TODAY)
                    .candidates.empty());
}

// The worked examples of the first rules, read the safe way. The changed
// ones say why in their row.
TEST(SafeReading, WorkedExamples)
{
    // Confidence follows the kind of evidence: 0.98 for a labelled name with a labelled date, 0.95
    // for a one-line record banner, 0.92 for a name over its birth-date line, 0.9 for a labelled
    // name without a date. A bare date is not borrowed even when the name matches: "Name: Ruth
    // Brannock" under a list row "Ruth Brannock 04/09/1941" gives the name and no date. A DOB
    // label, in turn, is believed for a date as recent as 04/09/2025.
    const Expect cases[] = {
        {"patient label", "Patient: BRANNOCK, Ruth   DOB: 04/09/1941\nUsual GP: Dr Tom Nguyen\nNext of kin: Anna Brannock",
         "Ruth Brannock", "04/09/1941", "banner:labelled-field", 0.98, nullptr},
        {"record banner", "BRANNOCK, Ruth (04/09/1941) | Female | 84y\nAllergies: Penicillin\nReview 02/02/2026",
         "Ruth Brannock", "04/09/1941", "banner:record-banner", 0.95, nullptr},
        {"changed: two names with bare dates are a list, '(Patient)' labels nothing",
         "BRANNOCK, Ruth (Patient) 04/09/1941\nAnna Brannock 12/12/1970", "", "", nullptr, 0,
         "the page lists several people"},
        {"changed: the earliest date no longer hands the record to the older person",
         "Appointments today\nAnna Brannock\nDOB 12/12/1970\nRuth Brannock\nDOB 04/09/1941", "", "", nullptr, 0,
         "several people are named as the patient on this page (Anna Brannock, Ruth Brannock)"},
        {"changed: a consult date is not a date of birth", "Consult notes\nPatient - Ruth Brannock\nSeen 03/03/2019",
         "Ruth Brannock", "", "banner:labelled-field", 0.9, nullptr},
        {"name over its birth-date line", "Ruth Brannock\nBorn: 04/09/1941", "Ruth Brannock", "04/09/1941",
         "banner:name-over-dob", 0.92, nullptr},
        {"changed: a long birth-date label makes the same banner", "Ruth Brannock\nDate of birth: 04/09/1941",
         "Ruth Brannock", "04/09/1941", "banner:name-over-dob", 0.92, nullptr},
        {"changed: a name alone is not a record", "Ruth Brannock\nAllergies: nil known", "", "", nullptr, 0,
         "no patient-shaped text found"},
        {"changed: bare dates under names are no birth dates",
         "Dr Tom Nguyen\n12/05/1932\nRuth Brannock\n04/09/1941\nNotes\nPrescriber: Dr Tom Nguyen", "", "", nullptr, 0,
         nullptr},
        {"changed: the label names the patient, the listed dates are no one's birth date",
         "Ruth Brannock 04/09/1941\nAnna Brannock 12/12/1970\nName: Ruth Brannock", "Ruth Brannock", "",
         "banner:labelled-field", 0.9, nullptr},
        {"changed: two people with bare dates, no one chosen", "Anna Brannock 12/12/1970\nRuth Brannock 12/12/1970", "",
         "", nullptr, 0, "the page lists several people"},
        {"a labelled recent date stays the date of birth", "Ruth Brannock - DOB: 04/09/2025\nSeen 01/01/2026",
         "Ruth Brannock", "04/09/2025", "banner:record-banner", 0.95, nullptr},
        // A line of bars alone has no cell at all: it once crashed the reader.
        {"a line of bars only", "Patient Summary\nAppointments\n|\n| |\nPatient: CITIZEN, Jane\nDOB: 04/07/1961",
         "Jane Citizen", "04/07/1961", "banner:labelled-field", 0.98, nullptr},
        {"bars and CR LF", "Ruth Brannock\r\n|DOB 04/09/1941|", "Ruth Brannock", "04/09/1941", "banner:name-over-dob", 0.92,
         nullptr},
        {"no-break spaces and accents", QString::fromUtf8("Zo\xC3\xAB-Ann JOS\xC3\x89\xC2\xA0\xC2\xA0(04/09/1941)"),
         QString::fromUtf8("Zo\xC3\xAB-Ann Jos\xC3\xA9"), "04/09/1941", "banner:record-banner", 0.95, nullptr},
    };
    for (const Expect& c : cases) check(c);

    // The identifier is read along with the name and date, and kept as text. The second page
    // guards the start of the label: "Identify: nobody" begins with the letters "Id" but must
    // yield nothing.
    const PatientContext id = parse_patient_banner("BRANNOCK, Ruth (04/09/1941) URN: 12345", TODAY);
    EXPECT_EQ(id.identifier, "12345");
    // An identifier is a labelled number, not a word that happens to follow "ID".
    EXPECT_EQ(parse_patient_banner("Identify: nobody\nPatient: Ruth Brannock\nDOB 04/09/1941", TODAY).identifier, "");
}

// Each page holds a second person with a name, and often a date, as well written as the patient's.
// What rules them out is the word beside them or the section they stand in, not the shape of the
// text.
TEST(SafeReading, RelativesContactsAndStaffAreNeverThePatient)
{
    // Where the patient has no date of their own, none is borrowed: Tama Ngata is read at 0.9
    // without a date although his mother's line has a labelled one. A next-of-kin section gives no
    // name, and the date under "Personal details" can't stand for a patient by itself. A staff
    // title is not enough to exclude someone: Dr Helen OKAFOR heads a banner with date, sex and
    // age, so she is the patient, and the title is dropped from her name.
    const Expect cases[] = {
        {"the lone sex letter of a banner", "Kestrel\nSMITH, John (Mr)  DOB: 12/03/1950 (76y)  M  MRN 123456\nUsual GP: Dr Amy Wong",
         "John Smith", "12/03/1950", "banner:record-banner", 0.95, nullptr},
        {"a child's record with a parents panel",
         "Child record\nNguyen, Bao   DOB 14/02/2020   6 yrs   M\nParents\nMother  Thi Nguyen  02/02/1989\n"
         "Emergency Contact  Van Minh Nguyen  0411 222 333",
         "Bao Nguyen", "14/02/2020", "banner:record-banner", 0.95, nullptr},
        {"a mother's labelled birth date is not the child's",
         "Patient: Tama Ngata\nMother: Ana Ngata   DOB 02/02/1980\nImmunisations", "Tama Ngata", "",
         "banner:labelled-field", 0.9, nullptr},
        {"a section about the next of kin", "Resident profile\nNext of Kin / Enduring Guardian\nName\tPeter Fothergill\n"
         "Relationship\tSon\nDOB\t19/05/1961\nPersonal details\nDate of birth\t07/01/1934",
         "", "", nullptr, 0, nullptr},
        {"a relation word in the row", "Birth partner\nDaniel Otieno\tPartner\tDOB 04/08/1989", "", "", nullptr, 0, nullptr},
        {"the usual GP when the banner is missing", "Clinical summary\nUsual GP: Dr Ravi Menon\nPatient:\nEncounter 12/06/2026",
         "", "", nullptr, 0, nullptr},
        {"staff on a dashboard", "Good morning, Dr Aileen Farrow\nWaiting room (3)\nLast login 14/06/2026 17:02", "", "",
         nullptr, 0, nullptr},
        {"a letter's sender and addressee",
         "From: Dr Anton Veldhuis\nDear Dr Meredith Shaw,\nRE: Mrs Valentina KOSTA   DOB: 07/10/1952\nKind regards,\nDr Anton Veldhuis",
         "Valentina Kosta", "07/10/1952", "banner:labelled-field", 0.98, nullptr},
        {"a doctor who is the patient", "Dr Helen OKAFOR (29/02/1964) | Female | 62y\nTreating doctor: Dr Samuel Whitcombe",
         "Helen Okafor", "29/02/1964", "banner:record-banner", 0.95, nullptr},
        {"a breadcrumb naming the family is not a section about relatives",
         "Family & children \u203a Child record\nD'SOUZA, Aanya Rose   F   DOB 07/02/2022   4 yrs 4 mths\n"
         "Parent/guardian 1: Clara D'Souza   DOB 15/04/1990",
         "Aanya Rose D'Souza", "07/02/2022", "banner:record-banner", 0.95, nullptr},
        {"a product heading over the patient's labelled line",
         "Kestrel Telehealth\nIn call  00:12:41\nPatient: Keanu FONOTI-MAILAU   DOB 30/01/2000 (26)",
         "Keanu Fonoti-Mailau", "30/01/2000", "banner:labelled-field", 0.98, nullptr},
        {"form controls are not a name", "Add new patient\nNHI lookup\tEnter NHI\nFamily name *\te.g. Ngata", "", "",
         nullptr, 0, nullptr},
        {"the payer is not the patient unless labelled so", "Invoice\nBill to: Gregor Szabo\nPatient: Mia Szabo",
         "Mia Szabo", "", "banner:labelled-field", 0.9, nullptr},
    };
    for (const Expect& c : cases) check(c);
}

// A row in a list can look just like a banner, so the reader has to see the neighbours too. One
// person is picked out of a list page only by stronger evidence, such as an "Open record:" label
// or a banner with its own labelled date.
TEST(SafeReading, ListsGiveNoNameUnlessOneIsMarkedOpen)
{
    // "Open record" counts as a label when a name follows it, as in "Open record: Lucia
    // Castellano", but not as an action in a log row. Once Lucia is marked that way, the bare
    // 20/10/2015 beside her name among the members is taken as her birth date. In the comparison
    // page the two records share one birth date, and that must not make them one person.
    const Expect cases[] = {
        {"an appointment book", "Appointment book\nTime\tPatient\tDOB\tType\n08:30\tPELLEGRINO, Tomas\t04/04/1951\tStandard\n"
         "08:45\tNG, Winnie\t19/08/1987\tStandard",
         "", "", nullptr, 0, "the page lists several people"},
        {"an appointment book naming the doctor on each row",
         "Appointments  Tue 16 Jun\n09:00  Dr Oskar Lind  Holbel, Jan  Standard\n09:15  Dr Oskar Lind  Ruiz, Ana  Long",
         "", "", nullptr, 0, nullptr},
        {"patients labelled row by row", "08:30  Pt: Ngaio FITZGERALD (F, 45)  Booked\n08:45  Pt: Malik Haddad (M, 62)  Booked",
         "", "", nullptr, 0, "several people are named as the patient"},
        {"two records side by side", "Tab 1\nPatient: Harriet Lowell   DOB: 10/10/1970\nTab 2\nPatient: Gideon Marsh   DOB: 12/12/1945",
         "", "", nullptr, 0, "several people are named as the patient"},
        {"records compared column by column", "Compare\tRecord A\tRecord B\nName\tJohn Robert SMYTH\tJon SMITH\n"
         "Date of birth\t14/09/1962\t14/09/1962",
         "", "", nullptr, 0, nullptr},
        {"an audit log's 'Open record' action", "Timestamp\tUser\tAction\tDetail\n"
         "15/06/2026 08:03:52\tsbhatia (Dr Sandeep Bhatia)\tOpen record\tABERNATHY, Colin\n"
         "15/06/2026 08:15:02\thgoh (Dr Hui Min Goh)\tClose record\tPRESCOTT, Ivy",
         "", "", nullptr, 0, nullptr},
        {"the open record of a family account", "Family account\nMembers\nBronwyn Castellano 11/07/1983\n"
         "Lucia Castellano 20/10/2015\nOpen record: Lucia Castellano",
         "Lucia Castellano", "20/10/2015", "banner:open-record", 0.95, nullptr},
        {"a banner under a recent-patients list", "Recent\nMaeve O'Hanlon  30/10/1975\nPercy Arbuthnot  05/05/1941\n"
         "LINDQVIST, Per Anders   M   DOB 15/05/1958",
         "Per Anders Lindqvist", "15/05/1958", "banner:record-banner", 0.95, nullptr},
        {"a page naming very many patients is a list", [] {
             // Makes 120 different surnames, so the page can't be taken for one patient repeated.
             // The first letter runs through the alphabet with i % 26 and the second moves on
             // after each 26 names: i = 0 gives "Aaley", i = 27 gives "Bbley", and the last, i =
             // 119, uses "e" as its second letter.
             QString page;
             for (int i = 0; i < 120; ++i)
                 page += QString("Patient: Anna %1%2ley\nDOB: 01/01/1950\n").arg(QChar(u'A' + i % 26)).arg(QChar(u'a' + i / 26));
             return page;
         }(), "", "", nullptr, 0, "several people are named as the patient"},
    };
    for (const Expect& c : cases) check(c);
}

// A stated age does two jobs: it can turn an unlabelled date into a birth date, and it can cast
// doubt on a labelled one. Ages are counted to the fixed day, with birthdays still to come taken
// into account.
TEST(SafeReading, DatesOfBirthComeFromLabelsAndAgreeWithTheAge)
{
    // Born 22/02/1963 makes 63, not the stated 61: the date is labelled, so it is kept, but at
    // 0.45. Born 03/03/1990 makes 36 against "45y": that date has no label, so it is dropped and
    // the name stays at 0.9. Born 05/09/1963 makes 62, as the birthday is still ahead, so the bare
    // date is accepted at 0.92. For "14-Feb-38 (88y)" the age settles the century as 1938.
    const Expect cases[] = {
        {"consult dates are not a birth date", "Progress notes\nWinifred Ashby\nConsult 14/06/2026\nConsult 20/03/2024",
         "Winifred Ashby", "", "banner:heading-name", 0.6, "stands alone under a heading"},
        {"a labelled date that disagrees with the age is offered, not usable: one of them is wrong",
         "SANTOS-REYES, Imelda C.   Age: 61   DOB 22/02/1963   Sex: F", "Imelda Santos-Reyes", "22/02/1963",
         "banner:record-banner", 0.45, "does not match the date of birth"},
        {"an unlabelled date that disagrees with the age is not a birth date",
         "Patient: Mere Walker   F   45y   03/03/1990", "Mere Walker", "", "banner:labelled-field", 0.9, nullptr},
        {"an unlabelled banner date that agrees", "QUINLAN, Siobhan   F   62   05/09/1963\nDr Oren Zadeh",
         "Siobhan Quinlan", "05/09/1963", "banner:record-banner", 0.92, nullptr},
        {"the second line of a banner", "Patient Information\nWARWICK, Adelaide Joan\n3/3/1941   85 y   F",
         "Adelaide Joan Warwick", "03/03/1941", "banner:name-over-dob", 0.92, nullptr},
        {"a bracketed date that is not a birth date", "PIPER, Harold (last seen 02/03/2024)\nM   82 y   DOB 19-05-1944",
         "Harold Piper", "19/05/1944", "banner:name-over-dob", 0.92, nullptr},
        {"month first and ordinals", "Patient name: Philippa Cartwright\nDOB: July 21, 1949 (76 yrs)", "Philippa Cartwright",
         "21/07/1949", "banner:labelled-field", 0.98, nullptr},
        {"bars are the cells of a banner", "KOVACEVIC, Dragana | F | 14-Feb-38 (88y) | Ph (03) 9555 2210",
         "Dragana Kovacevic", "14/02/1938", "banner:record-banner", 0.92, nullptr},
        {"a name after its heading and a dash", "Notes editor\nConsult notes \u2014 Finnegan O'Daly\n"
         "Accompanied by: Brigid O'Daly (mother, DOB 21/03/1965)",
         "Finnegan O'Daly", "", "banner:heading-name", 0.6, nullptr},
        {"an ordinal day", "ADEYEMI, Grace (Mrs)    Born 3rd March 1950 (76y)    F", "Grace Adeyemi", "03/03/1950",
         "banner:record-banner", 0.95, nullptr},
        {"a labelled page date for a name with sex and age", "TAUROA-KING, Wiremu James     7y 2m     Male     NHI MKT8812\n"
         "Family\nMother\tHuia Tauroa\tDOB 12/12/1990\nDemographics\nDate of birth\t04/04/2019",
         "Wiremu James Tauroa-King", "04/04/2019", "banner:name-with-age", 0.9, nullptr},
        {"a name with sex and age and no date", "Immunisation history\nAmara Okonkwo-Bell   Age 4y   Female", "Amara Okonkwo-Bell",
         "", "banner:name-with-age", 0.85, nullptr},
        {"a client's own date of birth among the guardians'", "Client: Yusuf Al-Haddad          Age: 4 y 8 m\n"
         "Parent/Guardian 1: Layla Al-Haddad    DOB: 1990-02-14\nClient date of birth: 2021-10-05",
         "Yusuf Al-Haddad", "05/10/2021", "banner:labelled-field", 0.98, nullptr},
    };
    // The rows with relatives' dates matter most when dates are matched by age: "7y 2m" fits
    // 04/04/2019 far down the page, while the mother's nearer 12/12/1990 makes 35.
    for (const Expect& c : cases) check(c);
}

// Whatever order and capitals the page uses, the result is given names first and the family name
// last, with capitals eased to normal case and courtesy titles removed. Tests elsewhere compare
// names in this form.
TEST(SafeReading, NamesAsTheyAreWritten)
{
    // Capitals show which part is the family name when there is no comma: "D'ARCY Émilie-Josée" is
    // turned round, and in "Tadhg Ó BRIAIN" the particle stays with the surname. A table with a
    // header and one row is read as a form, while the appointment book above, with two rows, is a
    // list. The literals are split before an "e" because a hex escape takes in as many hex digits
    // as follow, and "e" is one of them.
    const Expect cases[] = {
        {"surname first in capitals without a comma", QString::fromUtf8("D'ARCY \xC3\x89milie-Jos\xC3\xA9" "e  \xC2\xB7  1987-02-28  \xC2\xB7  F  \xC2\xB7  39y"),
         QString::fromUtf8("\xC3\x89milie-Jos\xC3\xA9" "e D'Arcy"), "28/02/1987", nullptr, -1, nullptr},
        {"a label word without its colon", "Pt Gauthier, Rejean, DOB Mar 3 1950, Age: 76, Sex M", "Rejean Gauthier", "03/03/1950",
         nullptr, -1, nullptr},
        {"a particle kept", QString::fromUtf8("Re: Mr Tadhg \xC3\x93 BRIAIN, DOB 3 Mar 1950"),
         QString::fromUtf8("Tadhg \xC3\x93 Briain"), "03/03/1950", nullptr, -1, nullptr},
        {"a long double surname", "Surname: FERNANDES DA SILVA PEREIRA\nGiven names: Joaquim Manuel\nDate of birth: 5/9/1948",
         "Joaquim Manuel Fernandes Da Silva Pereira", "05/09/1948", "banner:labelled-field", 0.98, nullptr},
        {"a one-row table is a form", "Surname\tGiven names\tDate of birth\tSex\nDE LA CRUZ\tMaria Lourdes\t1983-11-02\tF",
         "Maria Lourdes De La Cruz", "02/11/1983", "banner:labelled-field", 0.98, nullptr},
        {"a heading is not a name", "GP Management Plan & Team Care Arrangements\nPatient name:\tTamati Rangihuna\n"
         "Date of birth:\t30/09/1971",
         "Tamati Rangihuna", "30/09/1971", "banner:labelled-field", 0.98, nullptr},
        {"an address is not a name", "Dr Fenella Rourke\n12 Harbour St, Geelong VIC 3220\n15/06/2026\nDear Dr Rourke,\n"
         "Re: Mr Tomas VIDAL  DOB 04/04/1944",
         "Tomas Vidal", "04/04/1944", "banner:labelled-field", 0.98, nullptr},
    };
    for (const Expect& c : cases) check(c);
}

// Banners as apps draw them: icon-font words, preferred names in quotes,
// titles, one name only, other languages, forms laid out downwards.
TEST(SafeReading, BannersAsAppsDrawThem)
{
    // Capitals also separate names from headings: "Grace Eleanor WARD" is a person and "Ward
    // Round" is not, though both stand over a DOB line. Words between a name and its date, such as
    // icon names or a quoted preferred name, are passed over and not added to the name. A single
    // name is fully believed (0.98) when the page says it is one; "Ms Sukarni" without that remark
    // gets 0.8 and a note, even with a labelled date.
    const Expect cases[] = {
        {"icon-font words and a preferred name between the name and its date",
         "arrow_back\nMere Aroha TAKERE\n'Mimi'\ncake\n1990-02-03 (36y)\nfemale\nF\nbadge\nNHI ABC1234",
         "Mere Aroha Takere", "03/02/1990", "banner:name-over-dob", 0.92, nullptr},
        {"a preferred name in quotes inside the name",
         QString::fromUtf8("Mr Thomas Edward \"Ted\" BRANAGH\nBorn 3 March 1950 \xC2\xB7 76 years \xC2\xB7 Male"),
         "Thomas Edward Branagh", "03/03/1950", nullptr, -1, nullptr},
        {"a preferred name in its own cell, after the title",
         QString::fromUtf8("ASHGROVE, Lorenzo Peter (Mr) \xE2\x80\x93 \xE2\x80\x9CRenzo\xE2\x80\x9D\n"
                           "17.08.1961 (64y)\tM\tMedicare 2222 33333 4"),
         "Lorenzo Peter Ashgrove", "17/08/1961", nullptr, -1, nullptr},
        {"a title after the name in its own cell",
         QString::fromUtf8("HALLORAN, Bridget Anne \xE2\x80\x93 Mrs\nBorn 04/05/1950 \xC2\xB7 76 yrs \xC2\xB7 F"),
         "Bridget Anne Halloran", "04/05/1950", nullptr, -1, nullptr},
        {"a family name that is also a heading word, written in capitals",
         "Grace Eleanor WARD\nDOB: 12/12/1980\nWard 4B discharge summary",
         "Grace Eleanor Ward", "12/12/1980", nullptr, -1, nullptr},
        {"a heading written as one is still no name", "Ward Round\nDOB: 12/12/1980", "", "", nullptr, -1, nullptr},
        {"a family name that is a label word, after the given names", "Mary Anne BORN\nDOB: 03/03/1960\nSex: F",
         "Mary Anne Born", "03/03/1960", nullptr, -1, nullptr},
        {"a family name that is a label word, first", "BORN, Mary Anne (Mrs)\t03/03/1960\t66y\tF", "Mary Anne Born",
         "03/03/1960", "banner:record-banner", 0.92, nullptr},
        {"a family name that is a title word", "Patience Joy SISTER\nDate of birth: 01/01/1970", "Patience Joy Sister",
         "01/01/1970", nullptr, -1, nullptr},
        {"a staff title written short after a name is staff",
         "Kate Morunga RN\nSign out\nPatient: Ana TUPOU\nDOB: 02/02/1980", "Ana Tupou", "02/02/1980", nullptr, -1, nullptr},
        {"one name only, said so", "Name: KARTINI (single name)\nDate of birth: 01/01/1980\nSex: F",
         "Kartini", "01/01/1980", "banner:labelled-field", 0.98, nullptr},
        {"one name only, with a title on the banner line: offered with care, as it may be the family name alone",
         QString::fromUtf8("Ms Sukarni  \xC2\xB7  DOB 03 Mar 1979 (47)  \xC2\xB7  Female"),
         "Sukarni", "03/03/1979", "banner:record-banner", 0.8, "one name only"},
        {"French labels", QString::fromUtf8("Mme \xC3\x89lise GAGNON\nN\xC3\xA9" "e le 1961-09-12 \xC2\xB7 64 ans \xC2\xB7 Femme"),
         QString::fromUtf8("\xC3\x89lise Gagnon"), "12/09/1961", nullptr, -1, nullptr},
        {"a French month", QString::fromUtf8("Nom: TREMBLAY\nPr\xC3\xA9nom: Luc\nDDN: 3 f\xC3\xA9vrier 1958"),
         "Luc Tremblay", "03/02/1958", "banner:labelled-field", 0.98, nullptr},
        {"a Welsh month", "Patient: Rhys Gwilym EVANS\nDyddiad geni: 5 Mawrth 1950", "Rhys Gwilym Evans", "05/03/1950",
         "banner:labelled-field", 0.98, nullptr},
        {"te reo Maori labels", QString::fromUtf8("Ingoa / Name: Hemi PARATA\nR\xC4\x81 wh\xC4\x81nau / Date of birth: 09/09/1999"),
         "Hemi Parata", "09/09/1999", "banner:labelled-field", 0.98, nullptr},
        {"a form laid out downwards, its date four labels below the name",
         "Patient dashboard\nHana Mere KOIA\nPreferred name\nHana\nNHI\nZZZ9999\nDOB:\n03/07/1991\nAge\n34 years",
         "Hana Mere Koia", "03/07/1991", "banner:name-over-dob", 0.92, nullptr},
        {"the same person with and without accents",
         QString::fromUtf8("N\xC3\x8D DHOMHNAILL, R\xC3\xB3is\xC3\xADn (Ms)\nBorn 21-Aug-1976 (49y)\nName on national index\n"
                           "Roisin NI DHOMHNAILL\nDate of birth\n21-Aug-1976"),
         QString::fromUtf8("R\xC3\xB3is\xC3\xADn N\xC3\xAD Dhomhnaill"), "21/08/1976", nullptr, -1, nullptr},
        {"a toddler's banner: the date is a birth date because the age beside it agrees",
         QString::fromUtf8("Ruby Jean OKONJO\n03/12/2024 \xC2\xB7 1y 6m \xC2\xB7 Female\nFamily\n"
                           "Parent\tRelationship\tDate of birth\nAda Okonjo\tMother\t08/05/1993"),
         "Ruby Jean Okonjo", "03/12/2024", nullptr, -1, nullptr},
        {"a request sent on the patient's behalf: the sender's details are a section about someone else, and the "
         "patient's details as entered use the preferred name",
         "Mr Kwabena Yaw MENSAH (\"Kobby\")\nD.O.B.: 06-Jan-1990 (36y)\tMale\nSubmitter details\nName: Efua Mensah\n"
         "Relationship to patient: Wife\nSubmitter's date of birth: 22/04/1991\nPatient details (as entered)\n"
         "Name: Kobby Mensah\nDate of birth: 06/01/1990",
         "Kwabena Yaw Mensah", "06/01/1990", nullptr, -1, nullptr},
        {"a clinician in brackets on an invoice row does not make the banner a list",
         "BRIDGES, Hannah Rose (Ms)\t03/04/1975\t51y\tF\nDate\tInvoice\tProvider\tTotal\n"
         "11/03/2026\tINV-1\tSam Lee (RN)\t$0.00\n02/12/2025\tINV-2\tDr Kim Tan\t$85.00",
         "Hannah Rose Bridges", "03/04/1975", "banner:record-banner", 0.92, nullptr},
    };
    // Several rows name the patient twice in different forms, with and without accents or by a
    // preferred name. They must come out as one person in the fuller form, not as several people
    // named as the patient.
    for (const Expect& c : cases) check(c);
}

// Pages that show a person without that person's record being open, and
// pages whose dates are written month first.
TEST(SafeReading, NotAnOpenRecordAndTheOrderOfDates)
{
    // A page showing a person whose record isn't open keeps name and date but falls to 0.45. For
    // date order, 06/15/2026 can only be month first, so 04/07/1961 on that page is 7 April; since
    // it could be read either way, the result is 0.8 with a note. An age is no such proof: "Age:
    // 65" fits 7 April but not 4 July, which makes 64, yet the date stays day first and is
    // reported as a mismatch at 0.45.
    const Expect cases[] = {
        {"an appointment's details panel beside an Open record button",
         "Appointment details\nPatient: FENWICK, Arthur (Mr)\nDOB: 10/10/1950\nOpen record\nReschedule",
         "Arthur Fenwick", "10/10/1950", nullptr, 0.45, "not open yet"},
        {"one search result", "Search results (1)\nName\tDOB\tAddress\nFENWICK, Arthur\t10/10/1950\t2 High St\n"
         "Double-click a row or press Open record",
         "Arthur Fenwick", "10/10/1950", nullptr, 0.45, "not open yet"},
        {"a dormant duplicate", "Patient: FENWICK, Arthur\nDOB: 10/10/1950\nDOB entered in error - use the live record",
         "Arthur Fenwick", "10/10/1950", nullptr, 0.45, "duplicate or replaced"},
        {"two records side by side", "Field\tRecord A\tRecord B\nSurname\tHOLT\tHOLTE\nGiven names\tAnna\tAnne\n"
         "Date of birth\t01/02/1980\t02/01/1980",
         "", "", nullptr, -1, nullptr},
        {"a newborn's record named after the mother, her details below",
         "Baby of Aroha SMITH\nDOB: 01/06/2026 (2 weeks)\nMother's details\nName: Aroha SMITH\nDOB: 02/02/1995\nNHI ABC1234",
         "", "", nullptr, -1, nullptr},
        {"a page written month first reads its dates month first, and says so where the date could be either",
         "Visit 06/15/2026\nPatient: Carla MENDES\nDOB: 04/07/1961\nAge: 65", "Carla Mendes", "07/04/1961", nullptr, 0.8,
         "writes dates month first"},
        {"a version number proves no order", "Patient: Carla MENDES\nDOB: 04/07/1961\nHelix 4.23.1107", "Carla Mendes",
         "04/07/1961", nullptr, 0.98, nullptr},
        {"a baby's last visit is not its birth date", "Aroha SMITH\nF   2 months   Last seen: 20/04/2026", "", "", nullptr,
         -1, nullptr},
        {"an age on a long line below the banner is still checked",
         "Patient: Jane CITIZEN   DOB: 04/07/1961\nAge: 52 years   Sex: Female   NHI: ABC1234   Phone: 021 555 1234",
         "Jane Citizen", "04/07/1961", nullptr, 0.45, "does not match the date of birth"},
        {"a page that proves nothing stays day first", "Patient: Carla MENDES\nDOB: 04/07/1961", "Carla Mendes",
         "04/07/1961", nullptr, 0.98, nullptr},
        {"a page written day first stays day first", "Visit 15/06/2026\nPatient: Carla MENDES\nDOB: 04/07/1961",
         "Carla Mendes", "04/07/1961", nullptr, 0.98, nullptr},
        {"an age that fits only the other order", "Patient: Carla MENDES\nDOB: 04/07/1961\nAge: 65", "Carla Mendes",
         "04/07/1961", nullptr, 0.45, "does not match the date of birth"},
    };
    // The row with version 4.23.1107 guards the same rule from the other side: a dotted number
    // that resembles month 4, day 23 must not switch the page to month first, or 4 July would
    // silently become 7 April.
    for (const Expect& c : cases) check(c);
}

// Asks for the birth date of a name the caller already has, instead of letting the page say who
// the patient is. An empty result means the page gives no date of birth for that name.
TEST(SafeReading, DateOfBirthForAName)
{
    // The name is asked for as "Jane Citizen" while the page writes "CITIZEN, Jane", so the match
    // has to work across both orders.
    const QString page = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\nRecent visits\nSMITH, John 01/02/1950\n";
    EXPECT_EQ(dob_for_name(page, "Jane Citizen", TODAY), "04/07/1961");
    EXPECT_EQ(dob_for_name(page, "John Smith", TODAY), "");  // a visit date in a list
    // The page names no one, and its one labelled date is given to the name asked for. The caller
    // therefore has to be sure that the name belongs to this page. Reading a title alone is
    // stricter: there the date of such a page is left out.
    EXPECT_EQ(dob_for_name("Menu\nDOB 04/07/1961", "Jane Citizen", TODAY), "04/07/1961");
    EXPECT_EQ(dob_for_name("", "Jane Citizen", TODAY), "");
}

}  // namespace

namespace {

// The identifier printed under the date of birth must be the chosen
// patient's: read beside them, never from a relative's line or a list.
TEST(SafeReading, IdentifierIsTakenOnlyFromThePatientsOwnBlock)
{
    // The kind is the label as the page words it, "Medicare No" included, without the colon.
    // Spaces inside a number are kept ("2123 45678 1"), but the value ends before other words, so
    // "5523018 Ward 4" gives 5523018. A line about someone else closes the patient's block: the
    // MRN below "Usual GP" is left out although nothing on its own line ties it to the doctor.
    // Where no identifier is taken, the kind must be empty too.
    const struct {
        const char* what;
        QString text;
        QString identifier, kind;
    } cases[] = {
        {"labelled on the banner", "BRANNOCK, Ruth (Mrs)\nDOB: 04/09/1941\nNHI: ZSF3390\nFemale\n", "ZSF3390", "NHI"},
        {"in the name's cell", "Patient: Ruth Brannock URN 123456\nDOB: 04/09/1941\n", "123456", "URN"},
        {"a longer label", "Ruth Brannock\nDOB: 04/09/1941\nMedicare No: 2123 45678 1\n", "2123 45678 1", "Medicare No"},
        {"on the next of kin's line only", "Ruth Brannock\nDOB: 04/09/1941\nNext of kin: Anna Brannock (daughter) URN: 99881\n",
         "", ""},
        {"after a line about someone else", "Ruth Brannock\nDOB: 04/09/1941\nUsual GP: Dr Tom Nguyen\nMRN: 5523018\n", "", ""},
        {"the value alone", "Ruth Brannock\nDOB: 04/09/1941\nMRN 5523018 Ward 4\n", "5523018", "MRN"},
        {"a mother's identifier on the baby's record", "Ruth Brannock\nDOB: 04/09/1941\nMother's NHI: ABC1234\n", "", ""},
        {"next of kin's, unlabelled", "Ruth Brannock\nDOB: 04/09/1941\nNOK URN 5531\n", "", ""},
        {"a previous number", "Ruth Brannock\nDOB: 04/09/1941\nPrevious NHI: ZZZ1111\n", "", ""},
        {"in a list of other patients below",
         "Patient: Ruth Brannock\nDOB: 04/09/1941\nRecently viewed\nAnna Smith\t12/03/1950\tURN 44120\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PatientContext r = parse_patient_banner(c.text, TODAY);
        // Many rows expect an empty identifier, and a page that was not read at all would give
        // that as well. Insisting on the name first makes the empty result mean something; a
        // failure here ends the whole test, so later rows don't run.
        ASSERT_EQ(r.name, "Ruth Brannock");
        EXPECT_EQ(r.identifier, c.identifier);
        EXPECT_EQ(r.identifier_kind, c.kind);
    }
}

// Pages about someone who is not the open record, and names written with
// their titles: offered at most, never taken as the record's patient.
TEST(SafeReading, FormsAboutSomeoneElseAndTitlesInNames)
{
    // Two outcomes need telling apart. Unmatched reports and registration requests give no name at
    // all, at 0, while a profile page or a details panel gives its person at 0.45. The way to open
    // a record may stand well below the panel: "Open chart" comes four lines after the DOB of
    // ORTEGA, Luis. For Tobias Kemp the dialog brings a second date, 05/05/1967, and the banner's
    // 05/05/1968 must win; it also fits the stated 58 years.
    const Expect cases[] = {
        {"a title after the given names", "HOLLOWAY, Peter James Mr\nDOB: 02/03/1950\nMale", "Peter James Holloway",
         "02/03/1950", "banner:name-over-dob", 0.92, nullptr},
        {"a courtesy (Prof) after the given name is not staff",
         "Appointments\n09:00\tKERR, Ann (61)\n09:15\tLIM, Joe (40)\nOSEI-BAAH, Efua Ama (Prof)\nBorn 03-Jan-1970 (56y)\nFemale",
         "Efua Ama Osei-Baah", "03/01/1970", "banner:name-over-dob", 0.92, nullptr},
        {"an unmatched lab report with its possible matches",
         "Unmatched results\nReport for: CALLOWAY, Dean\nDOB: 14/02/1966\nPossible matches\nDean Calloway\t14/02/1966\n"
         "Dean Callaway\t14/02/1967",
         "", "", nullptr, 0, nullptr},
        {"a registration request not yet matched",
         "Online registrations\nRequest from: Ilse Brandt\nDate of birth: 09/09/1992\nStatus: not yet matched", "", "",
         nullptr, 0, nullptr},
        {"the doctor's own account profile", "My profile\nName: Tessa Lindqvist\nDate of birth: 11/11/1980\nProvider no. 4477",
         "Tessa Lindqvist", "11/11/1980", nullptr, 0.45, "it is not an open patient record"},
        {"a details panel under a list, its button further down",
         "Tasks\nPriority\tPatient\tTask\nHigh\tORTEGA, Luis (1970-01-02)\tCall back\nLow\tHAN, Mei (1981-03-04)\tForm\n"
         "Task detail\nPatient: ORTEGA, Luis\nDOB: 1970-01-02 (56 y)\nPhone: 555 0101\nCreated: 2026-06-15 08:02\n"
         "Assigned to: Dr Alan Park\nOpen chart",
         "Luis Ortega", "02/01/1970", nullptr, 0.45, "the page offers to open"},
        {"a lab's version of the patient in a dialog over the record",
         "Mr Tobias KEMP\n58 yrs · Male · DOB 05/05/1968\nMatch incoming result\nA result from Westlab could not be matched "
         "automatically.\n\tOn the result\tIn record\nName\tKEMP, TOBIAS\tKEMP, Tobias\nDOB\t05/05/1967\t05/05/1968",
         "Tobias Kemp", "05/05/1968", nullptr, -1, nullptr},
        {"the legal name under its label wins over the preferred name shown first",
         "Kit ARNOTT\nBorn March 3, 1950 (76)\nMale\nLegal name: ARNOTT, Christopher John", "Christopher John Arnott",
         "03/03/1950", "banner:labelled-field", -1, nullptr},
        {"a birth date written month first in words is not a name",
         "Preferred name: Kit\nLegal name: Christopher John ARNOTT\nBorn March 3, 1950\nMale", "Christopher John Arnott",
         "03/03/1950", "banner:labelled-field", -1, nullptr},
        {"two children each labelled as the patient of a family consultation are offered",
         "Family consultation\nPatient: Mia KOROI\nDOB 02/02/2019\nPatient: Eli KOROI\nDOB 03/03/2021", "", "", nullptr, 0,
         "several people are named as the patient"},
        {"a relative's row in a family table", "PULU, Sela Mele (Mrs)\nDOB 12/12/1988 (37y)\nFamily\nPULU, Viliami\tHusband\n"
         "PULU, Viliami\nDOB 01/01/1985 (41y)",
         "Sela Mele Pulu", "12/12/1988", nullptr, -1, nullptr},
    };
    // In the family table, the husband's date and age agree with each other (01/01/1985, 41y), so
    // the age check can't turn him away. It is his place under "Family" that keeps him from
    // competing with the banner.
    for (const Expect& c : cases) check(c);
}

}  // namespace

namespace {

// The extension sends a page's text with its table rows on one line each;
// the screen reader's text has one cell a line, and a details panel read
// twice. A page that only offers to open a record is refused either way.
TEST(SafeReading, BothShapesOfAPageThatOffersToOpenARecordAreRefused)
{
    // The same page in both shapes. In the second, columns are gone, so a table can no longer be
    // recognised by its rows, and the repeated panel or result must count neither as a second
    // patient nor as added proof.
    const struct {
        const char* what;
        QString as_sent, as_read;
    } pages[] = {
        {"an appointment's details panel",
         "Appointments\nTime\tDr Ana Ruiz\tDr Ben Cole\n09:00\tKERR, Ann (61)\tLIM, Joe (40)\n09:15\tSHAW, Tom (52)\tBELL, Ivy (33)\n"
         "Appointment details\nPatient: SHAW, Tom (Mr)\nDOB: 04/04/1974 (52y)\nReason: review\nStatus: Booked\nArrive\nOpen record",
         "Appointments\nTime\nDr Ana Ruiz\nDr Ben Cole\n09:00\nKERR, Ann (61)\nLIM, Joe (40)\n09:15\nSHAW, Tom (52)\nBELL, Ivy (33)\n"
         "Appointment details\nPatient: SHAW, Tom (Mr)\nDOB: 04/04/1974 (52y)\nReason: review\nStatus: Booked\nArrive\nOpen record\n"
         "Appointment details\nPatient: SHAW, Tom (Mr)\nDOB: 04/04/1974 (52y)\nReason: review\nStatus: Booked\nArrive\nOpen record"},
        {"a single search result",
         "Find patient\nSearch results (1)\nName\tDOB\tPhone\nTAN, Wei Ling\t09/09/1988\t0400 111 222\nOpen record",
         "Find patient\nSearch results (1)\nName\nDOB\nPhone\nTAN, Wei Ling\n09/09/1988\n0400 111 222\nOpen record\n"
         "TAN, Wei Ling\n09/09/1988"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.what);
        // Each shape is parsed on its own, without a title, so neither reading can lean on the
        // other.
        const PatientContext sent = parse_patient_banner(p.as_sent, TODAY);
        const PatientContext read = parse_patient_banner(p.as_read, TODAY);
        // The birth dates are labelled or stand under a DOB heading, and Tom Shaw's fits his age,
        // so name and date alone would look convincing. The refusal has to come from the page
        // offering to open the record. The whole reading is printed on failure.
        EXPECT_FALSE(sent.usable()) << sent.to_text().toStdString();
        EXPECT_FALSE(read.usable()) << read.to_text().toStdString();
        // Refusing is not enough: both shapes must agree on who is shown, or agree that no one is.
        // The name itself is left open, so this line pins the agreement and not a particular
        // answer.
        EXPECT_EQ(sent.name, read.name);
    }
}

}  // namespace
