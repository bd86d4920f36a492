#include "cloud_context/title.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::context;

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
        {"Jane Citizen - Patient Summary - Microsoft Edge", "", "", 0, "title held no patient"},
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
            EXPECT_EQ(r.notes, QStringList{c.note});
            EXPECT_FALSE(r.patient_open.has_value());
        } else {
            EXPECT_EQ(r.patient_open, true);
            EXPECT_TRUE(r.notes.isEmpty()) << r.notes.join("; ").toStdString();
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
