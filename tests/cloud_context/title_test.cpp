#include "cloud_context/title.h"
#include "cloud_context/page_reader.h"

#include "qt_print.h"
#include "note_texts.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

const FixedToday TODAY(QDate(2026, 6, 15));

TEST(ParseBrowserTitle, Table)
{
    struct Case {
        const char* title;
        const char* name;
        const char* dob;
        double confidence;
        const char* note;  // the one note when no patient
    };
    const Case cases[] = {
        {"", "", "", 0, "no title"},
        {"CITIZEN, Jane (04/07/1961) - Helix - Google Chrome", "Jane Citizen", "04/07/1961", 0.9, nullptr},
        {"Jane Citizen | MediRecords - Microsoft Edge", "Jane Citizen", "", 0.35, nullptr},
        {"Dr Jane Citizen 04/07/1961 - Chrome", "Jane Citizen", "04/07/1961", 0.9, nullptr},
        {"Jane Citizen Summary", "Jane Citizen", "", 0.35, nullptr},
        {"Jane Citizen - Patient Summary - Microsoft Edge", "Jane Citizen", "", 0.35, nullptr},
        {"Patient Summary - Jane Citizen - Google Chrome", "Jane Citizen", "", 0.35, nullptr},
        {"Google Chrome", "", "", 0, "title held no patient"},
        {"Inbox - Outlook", "", "", 0, "title held no patient"},
        {"New Tab - Google Chrome", "", "", 0, "title held no patient"},
        {"Zedmed Cloud \xE2\x80\x93 Jane Citizen DOB 04/07/1961", "Jane Citizen", "04/07/1961", 0.9, nullptr},
        {"Jane Citizen \xE2\x80\x94 Mozilla Firefox", "Jane Citizen", "", 0.35, nullptr},
        {"Jane Citizen - Microsoft\xE2\x80\x8B Edge", "Jane Citizen", "", 0.35, nullptr},
        // Only the last browser name is a suffix; the first is dropped as a furniture segment.
        {"Jane Citizen - Google Chrome - Google Chrome", "Jane Citizen", "", 0.35, nullptr},
        {"Patient: Jane Citizen DOB: 04/07/1961 - Opera", "Jane Citizen", "04/07/1961", 0.9, nullptr},
        // Page and product names are not people: a phrase the title writes
        // in lower case, or a name ending in "PM".
        {"Home visit \xE2\x80\x93 Riverbend Health - Google Chrome", "", "", 0, "title held no patient"},
        {"Totara PM \xE2\x80\x94 Inbox \xE2\x80\x94 Mozilla Firefox", "", "", 0, "title held no patient"},
        // Every separator apps use splits the title; the person is the part
        // that is a name, and a particle may stay lower case.
        {"Immunisations \xC2\xB7 Mereana WHAITIRI-COOPER \xC2\xB7 Riverbend Health", "Mereana Whaitiri-Cooper", "",
         0.35, nullptr},
        {"Care plan \xE2\x80\xA2 PARKER, Rose \xE2\x80\xA2 Totara PM - Google Chrome", "Rose Parker", "", 0.35, nullptr},
        {"Hendrik van der Berg - Google Chrome", "Hendrik Van Der Berg", "", 0.35, nullptr},
        // The person test of a page: a page's name or a clinician is no patient, a name cut short is no name,
        // and a family name written first in capitals is read as such.
        {"Notes \xC2\xB7 Kiri WALLACE-HOANI \xC2\xB7 Riverbend Health and 2 more pages - Work - Microsoft\xE2\x80\x8B Edge",
         "Kiri Wallace-Hoani", "", 0.35, nullptr},
        {"Notes: Kiri WALLACE-HOANI - Riverbend Health - Google Chrome", "Kiri Wallace-Hoani", "", 0.35, nullptr},
        {"Care Plans - Brindle Health - Google Chrome", "", "", 0, "title held no patient"},
        {"Appointment Book - Dr Aileen Farrow - Google Chrome", "", "", 0, "title held no patient"},
        {"Alexandros THEODORAKOP\xE2\x80\xA6 - Riverbend Health - Google Chrome", "", "", 0, "title held no patient"},
        {"NAKASHIMA Kenji - Riverbend Health - Google Chrome", "Kenji Nakashima", "", 0.35, nullptr},
        // A practice's or a product's name is furniture, never a person.
        {"Chart \xC2\xB7 T\xC5\x8Dtara Bay GP \xC2\xB7 Kestra - Chromium", "", "", 0, "title held no patient"},
        {"Harbour Medical Centre | Inbox - Google Chrome", "", "", 0, "title held no patient"},
        {"Riverside Surgery - Google Chrome", "", "", 0, "title held no patient"},
        {"BRANNOCK, Ruth \xC2\xB7 T\xC5\x8Dtara Bay GP - Chromium", "Ruth Brannock", "", 0.35, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto r = parse_browser_title(QString::fromUtf8(c.title), TODAY);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.dob, c.dob);
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9);
        EXPECT_EQ(r.source, "title");
        EXPECT_EQ(r.raw, QString::fromUtf8(c.title).left(300));
        if (c.note) {
            EXPECT_EQ(note_texts(r.notes), QStringList{c.note});
            EXPECT_FALSE(r.patient_open.has_value());
        } else {
            EXPECT_EQ(r.patient_open, true);
            EXPECT_TRUE(note_texts(r.notes).isEmpty()) << note_texts(r.notes).join("; ").toStdString();
        }
    }
}

TEST(ParseBrowserTitle, LongTitleKeepsOnlyRawShort)
{
    const QString title = "Jane Citizen 04/07/1961 " + QString(400, u'x') + " - Google Chrome";
    const auto r = parse_browser_title(title, TODAY);
    EXPECT_EQ(r.raw.size(), 300);
}

}  // namespace

namespace {

TEST(WindowShowsTitle, Table)
{
    struct Case {
        const char* page;
        const char* window;
        bool shown;
    };
    const Case cases[] = {
        {"CITIZEN, Jane - Helix", "CITIZEN, Jane - Helix - Google Chrome", true},
        {"CITIZEN, Jane - Helix", "CITIZEN, Jane - Helix - Chromium", true},
        {"CITIZEN, Jane - Helix", "CITIZEN, Jane - Helix", true},
        {"CITIZEN, Jane - Helix", "CITIZEN, Jane - Helix \u2014 Mozilla Firefox", true},
        // Browser decorations: tab groups, profiles, and the zero-width space
        // one browser puts inside its own name.
        {"Notes \u00b7 Kiri WALLACE-HOANI", "Notes \u00b7 Kiri WALLACE-HOANI and 2 more pages - Work - Microsoft\u200b Edge",
         true},
        {"Jane  Citizen", "Jane Citizen - Audio playing - Google Chrome", true},
        // Another page's title, or the same one cut short.
        {"CITIZEN, Jane - Helix", "SMITH, John - Helix - Google Chrome", false},
        {"CITIZEN, Jane - Helix - Chart", "CITIZEN, Jane - Helix - Google Chrome", false},
        {"CITIZEN, Jane", "CITIZEN, Janet - Google Chrome", false},
        // A prefix followed by anything but a browser's decoration is another title.
        {"Patient", "Patient record - Google Chrome", false},
        {"Patient", "Patient - Jane Citizen", false},
        // An untitled page: the browser shows its address instead.
        {"", "127.0.0.1:8080/record - Google Chrome", false},
        {"Inbox", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.window);
        EXPECT_EQ(window_shows_title(QString::fromUtf8(c.page), QString::fromUtf8(c.window)) > 0, c.shown);
    }
    // Of two titles the window shows, the more specific one ranks higher.
    EXPECT_GT(window_shows_title("Patient - Jane Citizen", "Patient - Jane Citizen - Google Chrome"),
              window_shows_title("Patient", "Patient - Jane Citizen - Google Chrome"));
}

}  // namespace

// The first rules read a title as first written: a lone hyphen stops the
// page words' trimming, only a hyphen or an en dash comes before the
// browser's name, and what is left is read by the first rules as a page.
// A reader of the rules as written that drifted to the safe title rules
// named patients the rules as written do not.
TEST(TitleAsWritten, ReadsAsFirstWritten)
{
    const struct {
        const char* title;
        const char* name;
        const char* dob;
        double confidence;
    } cases[] = {
        {"CITIZEN, Jane (04/07/1961) - Helix - Google Chrome", "Jane Citizen", "04/07/1961", 0.9},
        {"Jane Citizen | MediRecords - Microsoft Edge", "Jane Citizen", "", 0.35},
        {"Dr Jane Citizen 04/07/1961 - Chrome", "Jane Citizen", "04/07/1961", 0.9},
        {"Jane Citizen Summary", "Jane Citizen", "", 0.35},
        {"Patient Summary - Jane Citizen - Google Chrome", "Jane Citizen", "", 0.35},
        {"Jane Citizen - Patient Summary - Microsoft Edge", "", "", 0.0},
        {"Cornelius Featherstonehaugh - Overview - Opera", "", "", 0.0},
        {"Google Chrome", "", "", 0.0},
        {"Inbox - Outlook", "", "", 0.0},
        {"New Tab - Google Chrome", "", "", 0.0},
    };
    const PageReader reader(TODAY, Rules::as_written);
    for (const auto& c : cases) {
        const PatientContext r = reader.read_title(QString::fromUtf8(c.title));
        EXPECT_EQ(r.name, QString::fromUtf8(c.name)) << c.title;
        EXPECT_EQ(r.dob, QString::fromUtf8(c.dob)) << c.title;
        EXPECT_DOUBLE_EQ(r.confidence, c.confidence) << c.title;
        EXPECT_EQ(r.source, "title") << c.title;
        if (!*c.name) {
            EXPECT_EQ(note_texts(r.notes), QStringList{"title held no patient"}) << c.title;
        }
    }
    EXPECT_EQ(note_texts(reader.read_title("").notes), QStringList{"no title"});
}
