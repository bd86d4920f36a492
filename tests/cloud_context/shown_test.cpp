// The page's structure in the safe reading: what kind of thing shows each
// piece of the text decides whether a person named there is the open
// record's patient. Each row is a screen drawn as the extension or the
// screen path hands it over: its pieces in order, each with what shows it.
#include "cloud_context/evidence.h"
#include "cloud_context/evidence/shown.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

#include <initializer_list>
#include <string>
#include <vector>

using namespace kestrova::cloud_context;

namespace {

// A fixed day, so that no result here depends on when the tests run.
const FixedToday TODAY(QDate(2026, 6, 15));

using K = PieceKind;

// One piece of the screen's text and the kinds that show it, outermost first.
struct Part {
    const char* text;
    // May be left empty: the part then adds its text but no piece, as the title line "Chart -
    // Kestra" does.
    std::vector<K> kinds = {};
    // Takes effect only on the part's tab piece; screen() ignores it for other kinds.
    bool selected = false;
    // Copied to every piece of the part, whatever its kind.
    bool behind_modal = false;
};

struct Screen {
    QString text;
    PageStructure structure;
};

// Joins the parts' texts with nothing between them and records one piece per kind, so a part with
// two kinds gives two pieces over the same range. "Ruth BRANNOCK" as banner and link gives both at
// 0 with length 13.
Screen screen(std::initializer_list<Part> parts)
{
    Screen s;
    for (const Part& p : parts) {
        // Converted before measuring: offsets and lengths count QString's UTF-16 units, not the
        // bytes of the literal.
        const QString t = QString::fromUtf8(p.text);
        for (const K k : p.kinds)
            s.structure.push_back({int(s.text.size()), int(t.size()), k, p.selected && k == K::tab, false, p.behind_modal});
        // Appended only after the pieces are recorded, since each takes the text's size so far as
        // its start.
        s.text += t;
    }
    return s;
}

struct Row {
    const char* what;
    std::vector<Part> parts;
    const char* name;  // the patient the screen shows, or nullptr for nobody
    // Compared exactly, and only when a name is expected; rows for nobody leave it empty.
    const char* dob = "";
    // Must be written in lower case, because it is compared with lowered names.
    const char* never = nullptr;  // someone never chosen nor offered
};

const Part RECORD_BANNER = {"Ruth BRANNOCK\nDOB: 04/09/1941   Female   NHI: ZZB1234\n", {K::banner}};

// Parts bring their own line breaks. "Family: " has none, so the link after it continues the same
// line, while RECORD_BANNER ends in one and keeps the next part off its last line.
const std::vector<Row> ROWS = {
    {"a hover card over an appointment, with no record open",
     {{"Appointments  Inbox  Reports\n", {K::navigation}},
      {"09:00\tTane Wiremu\tReview\n09:15\tMere Hohaia\tBloods\n09:30\tSione Tupou\tDressing\n", {K::main, K::row}},
      {"Tane WIREMU\nDOB: 12/01/1960   Male   NHI: ZZW9876\nPhone 021 555 0101\n", {K::overlay}}},
     nullptr, "", "tane wiremu"},
    {"a hover card over the day list beside an open record",
     {RECORD_BANNER, {"Today\n09:00\tTane Wiremu\n09:15\tMere Hohaia\n", {K::aside, K::row}},
      {"Tane WIREMU\nDOB: 12/01/1960   Male\n", {K::tooltip}}},
     "Ruth BRANNOCK", "04/09/1941", "tane wiremu"},
    {"a button's label on an appointment card",
     {{"Tane Wiremu\n10:30 Review\n", {K::main}}, {"Send Reminder\n", {K::main, K::button}}},
     nullptr, "", "send reminder"},
    {"in-app patient tabs, the first one shown",
     {{"Ruth Brannock\n", {K::tab}, true}, {"Tane Wiremu\n", {K::tab}}, {"Mere Hohaia\n", {K::tab}},
      {"DOB: 04/09/1941   Female   NHI: ZZB1234\nProblems\nHypertension\n", {K::main}}},
     "Ruth Brannock", "04/09/1941", "tane wiremu"},
    {"in-app patient tabs, a later one shown",
     {{"Ruth Brannock\n", {K::tab}}, {"Tane Wiremu\n", {K::tab}, true},
      {"Tane WIREMU\nDOB: 12/01/1960   Male   NHI: ZZW9876\n", {K::main}}},
     "Tane WIREMU", "12/01/1960", "ruth brannock"},
    {"a modal naming another patient over the record",
     {{"Ruth BRANNOCK\nDOB: 04/09/1941   Female   NHI: ZZB1234\n", {K::banner}, false, true},
      {"Results to file\nPatient: Tane Wiremu\nDOB: 12/01/1960\nFile to record\n", {K::dialog}}},
     "Ruth BRANNOCK", "04/09/1941", "tane wiremu"},
    {"a record drawn inside the dialog that is the record view",
     {{"Appointments  Inbox  Reports\n", {K::navigation}, false, true},
      {"Ruth BRANNOCK\nDOB: 04/09/1941   Female   NHI: ZZB1234\n", {K::dialog}}},
     "Ruth BRANNOCK", "04/09/1941"},
    {"a modal dialog alone: the screen shows nothing behind it",
     {{"Results to file\nPatient: Tane Wiremu\nDOB: 12/01/1960\nFile to record\n", {K::dialog}}},
     nullptr, "", "tane wiremu"},
    {"a modal dialog under the page's title line, with nothing else behind it seen",
     {{"Chart - Kestra\n"}, {"Results to file\nPatient: Tane Wiremu\nDOB: 12/01/1960\n", {K::dialog}}},
     nullptr, "", "tane wiremu"},
    {"a link to another record",
     {RECORD_BANNER, {"Family: ", {K::main}}, {"Tane Wiremu\n", {K::main, K::link}}},
     "Ruth BRANNOCK", "04/09/1941", "tane wiremu"},
    {"a patient list in rows, no record open",
     {{"Ruth Brannock\t04/09/1941\n", {K::row}}, {"Tane Wiremu\t12/01/1960\n", {K::row}}},
     nullptr, "", "ruth brannock"},
    {"one person's details drawn as table rows",
     {{"Name\tRuth Brannock\n", {K::main, K::row}}, {"Date of birth\t04/09/1941\n", {K::main, K::row}}},
     "Ruth Brannock", "04/09/1941"},
    {"the banner's name drawn as a link",
     {{"Ruth BRANNOCK", {K::banner, K::link}}, {"\nDOB: 04/09/1941   Female\n", {K::banner}}},
     "Ruth BRANNOCK", "04/09/1941"},
};

TEST(Shown, EachScreenGivesThePatientItShowsOrNobody)
{
    for (const Row& r : ROWS) {
        Screen s;
        {
            QString text;
            PageStructure structure;
            for (const Part& p : r.parts) {
                // An initializer_list cannot be made from the row's vector, so each part is drawn
                // alone and its pieces start at 0.
                const Screen one = screen({p});
                for (PagePiece piece : one.structure) {
                    // Shifts the piece to its place in the whole text. With the patient tabs,
                    // "Ruth Brannock\n" is 14 long and "Tane Wiremu\n" 12, so the second and third
                    // tabs move to 14 and 26. The text must therefore grow only after this loop.
                    piece.at += int(text.size());
                    structure.push_back(piece);
                }
                text += one.text;
            }
            s = {text, structure};
        }
        const PatientContext rec = read_page_evidence(s.text, TODAY, s.structure);
        const std::string row = std::string(r.what) + " -> " + rec.to_text().toStdString();
        if (r.name) {
            // Case is ignored, as a page may write the family name in capitals.
            EXPECT_EQ(rec.name.toLower(), QString::fromUtf8(r.name).toLower()) << row;
            EXPECT_EQ(rec.dob.toStdString(), r.dob) << row;
            EXPECT_TRUE(rec.usable()) << row;
        } else {
            EXPECT_FALSE(rec.usable()) << row;
        }
        // Checked whether or not a patient is expected: a wrong person must be missing from the
        // candidates too, not just from the chosen name.
        if (r.never) {
            EXPECT_NE(rec.name.toLower().toStdString(), r.never) << row;
            for (const Candidate& c : rec.candidates) EXPECT_NE(c.name.toLower().toStdString(), r.never) << row;
        }
    }
}

// Without structure the text is read as it is, and no one is set aside.
TEST(Shown, NoStructureLeavesThePageAsItIs)
{
    // "Send Reminder" is the button label a row above sets aside; with no pieces, nothing marks it
    // as one.
    const QString text = QStringLiteral("Ruth BRANNOCK\nSend Reminder\n");
    const evidence::Shown s = evidence::shown_of(text, {});
    EXPECT_EQ(s.text, text);
    EXPECT_TRUE(s.not_the_record.isEmpty());
}

// Pieces past the text's end (a source that miscounted) are cut to it.
TEST(Shown, PiecesOutsideTheTextAreCut)
{
    const QString text = QStringLiteral("Ruth BRANNOCK\nDOB: 04/09/1941\n");
    // The text is 30 long. The overlay starts at 27 and claims 500, so only the last 3 characters
    // are inside; the button ends at -15, before the text begins; the dialog has a negative
    // length.
    const PageStructure structure = {{int(text.size()) - 3, 500, K::overlay}, {-20, 5, K::button}, {3, -4, K::dialog}};
    // Whatever is done with the pieces, the text handed back keeps its length.
    EXPECT_EQ(evidence::shown_of(text, structure).text.size(), text.size());
    // The overlay's part inside the text covers only the end of the date line, so the name on the
    // first line must still be read.
    EXPECT_EQ(read_page_evidence(text, TODAY, structure).name.toLower(), QStringLiteral("ruth brannock"));
}

}  // namespace
