#include "app/capture.h"
#include "capture_report.h"
#include "popup.h"
#include "cloud_app.h"

#include "shell_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QSysInfo>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace kestrova;
using namespace kestrova::cloud;
using app::TIP_NOTE;

namespace {

const QString EQ(62, u'=');
const QString DASH(62, u'-');

cloud_context::PatientContext jane()
{
    cloud_context::PatientContext c;
    c.name = "Jane Citizen";
    c.dob = "04/07/1961";
    c.source = "extension/banner:labelled-field";
    c.confidence = 0.98;
    c.patient_open = true;
    return c;
}

ReportInputs off_windows()
{
    ReportInputs in;
    cloud_context::PatientContext none;
    none.source = "none";
    none.notes = {{cloud_context::NoteKind::info, "no local source could identify a patient"}, {cloud_context::NoteKind::info, TIP_NOTE}};
    in.ctx = none;
    in.last = cloud_context::LastHarvest{"not running on Windows", {}};
    return in;
}

const QStringList NOTHING_READ = {"",
                                  "NOTHING WAS READ FROM THE SCREEN.",
                                  "1. Is the browser the ACTIVE window? Click the",
                                  "   browser first, then use the hotkey (Ctrl+F12)",
                                  "   rather than this button.",
                                  "2. If it is Chrome or Edge, open a new tab and go to",
                                  "        chrome://accessibility",
                                  "   then tick 'Native accessibility API support'.",
                                  "   Chrome keeps page accessibility switched OFF until",
                                  "   something asks for it."};

TEST(CaptureReport, OffWindowsWithNoSnapshot)
{
    QStringList expected = {"Kestrova Cloud cloud-v2.4 - capture test",
                            EQ,
                            "EXTENSION (primary source - works on any computer)",
                            DASH,
                            "  Receiver     : listening on 127.0.0.1:8471",
                            "  Snapshot     : none received yet.",
                            "                 Is the Kestrova Connector extension",
                            "                 installed? See INSTALL_EXTENSION.txt.",
                            "",
                            "SCREEN READER (fallback source)",
                            DASH,
                            // Not "Windows : False": the system's own name.
                            "  System            : " + QSysInfo::prettyProductName(),
                            "  Accessibility API : False",
                            "  Focused title     : (none)",
                            "  Text nodes read   : 0",
                            "Screen-read error : not running on Windows",
                            "",
                            "RESULT",
                            DASH,
                            "  Name       : (none)",
                            "  DOB        : (none)",
                            "  Identifier : (none)",
                            "  Source     : none",
                            "  Confidence : 0%",
                            "  Usable     : NO",
                            "  Disputed   : no",
                            "  note       : no local source could identify a patient",
                            QString("  note       : ") + TIP_NOTE,
                            "",
                            "NOTE: accessibility reading unavailable.",
                            "Install the latest Windows updates, which include UI Automation, the component screen "
                            "reading needs.",
                            "(the tab-title reader still works without it)"};
    expected += NOTHING_READ;
    expected += QStringList{"", "TEXT FROM THE SCREEN READER", DASH, "(nothing - is a browser focused?)"};
    EXPECT_EQ(build_capture_report(off_windows()).split('\n'), expected);
}

// A Linux desktop reads the screen over AT-SPI: advice about Windows updates
// would send its user looking for something that does not exist there.
TEST(CaptureReport, LinuxDesktopGetsLinuxAdvice)
{
    ReportInputs in = off_windows();
    in.linux_desktop = true;
    in.last = cloud_context::LastHarvest{"no foreground window", {}};
    const QStringList lines = build_capture_report(in).split('\n');
    EXPECT_TRUE(lines.contains("  System            : Linux (screen read over AT-SPI)"));
    const qsizetype note = lines.indexOf("NOTE: accessibility reading unavailable.");
    ASSERT_GE(note, 0);
    EXPECT_EQ(lines[note + 1], "Install at-spi2-core (the accessibility bus) and turn accessibility on in the desktop's "
                               "settings; screen reading needs both.");
    const qsizetype hint = lines.indexOf("NOTHING WAS READ FROM THE SCREEN.");
    ASSERT_GE(hint, 0);
    EXPECT_EQ(lines.mid(hint + 9, 4), (QStringList{"3. On Linux, start Chrome or Chromium with",
                                                   "        --force-renderer-accessibility",
                                                   "   so that it shows its pages to screen readers.", ""}));
}

TEST(CaptureReport, StaleSnapshotWithFieldsAndWindowScope)
{
    ReportInputs in;
    in.ctx = jane();
    in.windows = true;
    in.uia_available = true;
    in.title = "CITIZEN, Jane - Helix - Google Chrome";
    in.text = "Helix\r\nTabs\nCITIZEN, Jane";
    in.last = cloud_context::LastHarvest{"", {{"scope", "window (no document found)"}}};
    QString page = "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n";
    const auto letters = [](int i) { return QString(QChar(u'a' + i / 26)) + QChar(u'a' + i % 26); };
    for (int i = 0; i < 55; ++i) page += QString("Field %1: value %2\n").arg(letters(i)).arg(i);
    page += "A label of twenty-five ch: " + QString(80, u'v') + "\n";
    in.snap = ReportSnapshot{QString(100, u't'), "https://pms.example/patient/12345", page, 45.4};
    const QStringList lines = build_capture_report(in).split('\n');

    const auto at = [&](const QString& line) { return lines.indexOf(line); };
    EXPECT_GE(at("  Snapshot     : STALE (45s old)"), 0);
    EXPECT_GE(at("  Page title   : " + QString(70, u't')), 0);
    EXPECT_GE(at(QString("  Text length  : %1 chars").arg(page.size())), 0);
    EXPECT_GE(at("  Windows           : True"), 0);
    EXPECT_GE(at("  Text nodes read   : 3"), 0);
    EXPECT_GE(at("Read scope        : window (no document found)"), 0);
    EXPECT_LT(at("Screen-read error : "), 0);
    EXPECT_GE(at("  Confidence : 98%"), 0);
    EXPECT_GE(at("  Usable     : YES"), 0);
    // 58 fields found on the snapshot's text (not the screen's), 40 shown.
    const qsizetype fields = at("LABELLED FIELDS FOUND (58)");
    ASSERT_GE(fields, 0);
    EXPECT_EQ(lines[fields + 2], "  patient               = CITIZEN, Jane");
    EXPECT_EQ(lines[fields + 3], "  dob                   = 04/07/1961");
    EXPECT_EQ(lines[fields + 41], "  field " + letters(37) + "              = value 37");
    EXPECT_EQ(lines[fields + 42], "");
    // The window-scope hint, and no nothing-read hint.
    EXPECT_GE(at("NOTE: the web page itself was not found, so the"), 0);
    EXPECT_GE(at("not, enable chrome://accessibility as above."), 0);
    EXPECT_LT(at("NOTHING WAS READ FROM THE SCREEN."), 0);
    EXPECT_LT(at("NOTE: accessibility reading unavailable."), 0);
    EXPECT_GE(at("TEXT FROM THE EXTENSION SNAPSHOT"), 0);
    EXPECT_EQ(lines.back(), "CITIZEN, Jane");
}

TEST(CaptureReport, LongLabelsAreNotCut)
{
    ReportInputs in = off_windows();
    in.text = "Emergency contact relation: Daughter";
    const QStringList lines = build_capture_report(in).split('\n');
    EXPECT_GE(lines.indexOf("  emergency contact relation= Daughter"), 0);
}

TEST(CaptureReport, LineBoundaries)
{
    EXPECT_EQ(split_line_boundaries("a\r\nb\rc\x0B" "d\x0C" "e\x1C" "f\u0085g\u2028h\u2029i\n"),
              (QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(split_line_boundaries("").size(), 0);
}

TEST(CaptureReport, WindowCopiesAndSaves)
{
    QTemporaryDir home;
    test::RecordingNotifier notifier;
    auto* w = new CaptureReport(nullptr, "report\nline two \u00e9", notifier, home.path());
    EXPECT_EQ(w->windowTitle(), "Test capture - what Kestrova can see");
    EXPECT_TRUE(w->text_area()->isReadOnly());
    w->copy_report();
    EXPECT_EQ(QApplication::clipboard()->text(), "report\nline two \u00e9");
    EXPECT_EQ(notifier.boxes.back().text, "Report copied. You can paste it into an email or message.");

    // No Desktop folder: the home folder itself.
    w->save_to_desktop();
    EXPECT_EQ(notifier.boxes.back().text, "Saved to:\n" + home.filePath("Kestrova_capture_report.txt"));
    QFile saved(home.filePath("Kestrova_capture_report.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("report\nline two \xC3\xA9"));  // UTF-8, no BOM, this platform's endings

    ASSERT_TRUE(QDir(home.path()).mkdir("Desktop"));
    w->save_to_desktop();
    EXPECT_TRUE(QFile::exists(home.filePath("Desktop/Kestrova_capture_report.txt")));
    delete w;
}

TEST(CaptureReport, TestCaptureOpensTheReport)
{
    test::Shell s;
    CloudApp& app = s.open();
    app.test_capture();
    s.settle();
    ASSERT_TRUE(app.report());
    const QString text = app.report()->text_area()->toPlainText();
    EXPECT_TRUE(text.startsWith("Kestrova Cloud cloud-v2.4 - capture test\n"));
    EXPECT_TRUE(text.contains("\nScreen-read error : not running on Windows\n"));
    EXPECT_TRUE(text.contains("\n  Source     : none\n"));
    delete app.report();
}

// A screen read abandoned after its time-out still holds the accessibility
// layer: the report once said it was missing, advised installing it, and
// froze the window while it asked.
TEST(CaptureReport, ABusyScreenReaderIsAReadStillRunningNotAMissingOne)
{
    test::Shell s;
    cloud_context::platform::PlaybackWindow busy;
    busy.handle = 0x4a01;
    busy.title = "Patient Summary - Helix - Chromium";
    busy.busy = true;
    s.screen = cloud_context::platform::PlaybackScreen(busy);
    cloud::CloudDeps d = s.deps();
    d.screen_name = "screen reader";
    s.app = std::make_unique<CloudApp>(std::move(d));
    CloudApp& app = *s.app;
    app.test_capture();
    s.settle();
    ASSERT_TRUE(app.report());
    const QString text = app.report()->text_area()->toPlainText();
    EXPECT_TRUE(text.contains("\n  Accessibility API : Busy (an earlier screen read is still running)\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("NOTE: an earlier screen read is still running")) << text.toStdString();
    EXPECT_FALSE(text.contains("Install at-spi2-core")) << text.toStdString();
    EXPECT_FALSE(text.contains("NOTE: accessibility reading unavailable.")) << text.toStdString();
    delete app.report();
}

}  // namespace

namespace {

TEST(CaptureReport, OurOwnWindowsAreNeverReadButTheWindowInFrontBeforeThem)
{
    // The hotkey over our own popup, and Test capture from our own window,
    // once read our own windows ("Focused title: Kestrova Cloud...") and
    // blanked the patient.
    using cloud_context::platform::PlaybackNode;
    test::Shell s;
    cloud_context::platform::PlaybackWindow screen;
    screen.handle = 0x1001;
    screen.title = "Kestrova Cloud - check details";
    screen.root = {"Kestrova Cloud", false, false, {{"Name", false, false, {}, {}, {}}, {"Print", false, false, {}, {}, {}}}, {}, {}};
    const PlaybackNode page{"Page",
                            true,
                            false,
                            {{"Patient: CITIZEN, Jane", false, false, {}, {}, {}},
                             {"DOB: 04/07/1961", false, false, {}, {}, {}},
                             {"Allergies: nil", false, false, {}, {}, {}},
                             {"Medications", false, false, {}, {}, {}},
                             {"Notes", false, false, {}, {}, {}}},
                            {}, {}};
    screen.others.push_back({0x4a01, "Patient Summary - Helix - Chromium", {"Browser", false, false, {page}, {}, {}}});
    s.screen = cloud_context::platform::PlaybackScreen(screen);
    cloud::CloudDeps d = s.deps();
    d.screen_name = "screen reader";  // as on Linux
    s.app = std::make_unique<CloudApp>(std::move(d));
    CloudApp& app = *s.app;

    app.on_hotkey("Patient Summary - Helix - Chromium", 0x4a01);
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_TRUE(app.popup());
    EXPECT_EQ(app.popup()->name_field()->text(), "Jane Citizen");

    // Pressed again over the popup: the browser shows the same patient, and
    // the popup stays, with what the user typed in it.
    QPointer<CloudPopup> first = app.popup();
    first->notes_field()->setText("fasting");
    app.on_hotkey("Kestrova Cloud - check details", static_cast<std::uintptr_t>(app.popup()->winId()));
    QCoreApplication::processEvents();
    s.settle();
    ASSERT_EQ(app.popup(), first.data());
    EXPECT_EQ(app.popup()->name_field()->text(), "Jane Citizen");
    EXPECT_EQ(app.popup()->notes_field()->text(), "fasting");
    app.popup()->reject();

    app.test_capture();
    s.settle();
    ASSERT_TRUE(app.report());
    const QString text = app.report()->text_area()->toPlainText();
    EXPECT_TRUE(text.contains("Patient Summary - Helix - Chromium")) << text.toStdString();
    EXPECT_FALSE(text.contains("Kestrova Cloud - check details")) << text.toStdString();
    EXPECT_TRUE(text.contains("Patient: CITIZEN, Jane")) << text.toStdString();
    // The screen source goes by this system's name, as on the status line.
    EXPECT_TRUE(text.contains("\n  Source     : screen reader/banner:")) << text.toStdString();
    delete app.report();
}

}  // namespace
