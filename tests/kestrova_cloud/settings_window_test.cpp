#include "popup.h"
#include "settings_window.h"

#include "cloud_app.h"
#include "shell_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;

namespace {

TEST(SettingsWindow, PortTextsAndChoices)
{
    const std::vector<PortInfo> ranked = {{"COM4", "USB Serial Device", "", "", std::nullopt},
                                          {"COM7", "NIIMBOT B1", "", "", std::nullopt},
                                          {"COM1", "Communications Port", "", "", std::nullopt}};
    EXPECT_EQ(port_list_text(ranked), "  COM7: NIIMBOT B1   <- likely NIIMBOT\n  COM4: USB Serial Device");
    EXPECT_EQ(port_list_text({{"COM1", "Communications Port", "", "", std::nullopt}}), "  COM1: Communications Port");
    EXPECT_EQ(port_list_text({}), "  (No serial ports detected)");
    EXPECT_EQ(port_choices(ranked), (QStringList{"Auto", "COM4", "COM7", "COM1"}));
    EXPECT_EQ(port_choices({}), (QStringList{"Auto", "COM1", "COM2", "COM3", "COM4", "COM5"}));
}

TEST(SettingsWindow, SaveBuildsTheFiveKeysInOrder)
{
    const struct {
        QString port, width, height, clinic, hotkey;
        const char* saved;  // nullptr: refused
        const char* refusal = "Tape width and height must be numbers.";
    } cases[] = {
        {"", " 62 ", "30", " Harbourside ", "",
         R"({"com_port":"COM3","tape_width":62,"tape_height":30,"clinic_name":"Harbourside","hotkey":"Ctrl+F12"})"},
        {" COM5 ", "+40", " 25", "", " F9 ",
         R"({"com_port":"COM5","tape_width":40,"tape_height":25,"clinic_name":"","hotkey":"F9"})"},
        {"Auto", "62.5", "30", "", "", nullptr},
        {"Auto", "abc", "30", "", "", nullptr},
        {"Auto", "50", "", "", "", nullptr},
        // Sizes the printer cannot take are refused here, not at print time.
        {"Auto", "-1", "30", "", "", nullptr,
         "A label of -1 x 30 mm cannot be printed: the tape width must be 10 to 80 mm and the height 10 to 200 mm."},
        {"Auto", "50", "+0", "", "", nullptr,
         "A label of 50 x 0 mm cannot be printed: the tape width must be 10 to 80 mm and the height 10 to 200 mm."},
        {"Auto", "50", "99999", "", "", nullptr,
         "A label of 50 x 99999 mm cannot be printed: the tape width must be 10 to 80 mm and the height 10 to 200 mm."},
    };
    for (const auto& c : cases) {
        test::RecordingNotifier notifier;
        std::vector<app::Settings> saves;
        app::Settings start = app::default_settings();
        start["last_good_port"] = "COM4";
        auto* w = new SettingsWindow(nullptr, start, [&](const app::Settings& m) { saves.push_back(m); },
                                     [] { return std::vector<PortInfo>{}; }, notifier);
        w->port_field()->setCurrentText(c.port);
        w->width_field()->setText(c.width);
        w->height_field()->setText(c.height);
        w->clinic_field()->setText(c.clinic);
        w->hotkey_field()->setCurrentText(c.hotkey);
        w->save();
        if (c.saved) {
            ASSERT_EQ(saves.size(), 1u) << c.saved;
            EXPECT_EQ(saves[0].dump(), c.saved);
            EXPECT_TRUE(notifier.boxes.empty());
        } else {
            EXPECT_TRUE(saves.empty());
            ASSERT_EQ(notifier.boxes.size(), 1u);
            EXPECT_EQ(notifier.boxes[0], (test::RecordingNotifier::Box{"error", "Invalid size", c.refusal}));
            EXPECT_TRUE(w->isVisible());
        }
        delete w;
    }
}

TEST(SettingsWindow, RefreshChangesChoicesAndTheListText)
{
    std::vector<PortInfo> ports;
    auto* w = new SettingsWindow(nullptr, app::default_settings(), {}, [&] { return ports; });
    ports = {{"COM9", "NIIMBOT B1", "", "", std::nullopt}};
    w->port_field()->setCurrentText("COM5");
    w->refresh_ports();
    QStringList items;
    for (int i = 0; i < w->port_field()->count(); ++i) items.append(w->port_field()->itemText(i));
    EXPECT_EQ(items, (QStringList{"Auto", "COM9"}));
    EXPECT_EQ(w->port_field()->currentText(), "COM5");
    // The list once went on saying "(No serial ports detected)" after the
    // printer was plugged in and Refresh pressed.
    EXPECT_EQ(w->port_list()->text(), "  COM9: NIIMBOT B1   <- likely NIIMBOT");
    delete w;
}

TEST(SettingsWindow, SavedSettingsReplaceTheMapAndTheFile)
{
    test::Shell s;
    s.write_settings(R"({"last_good_port": "COM4", "hotkey": "F9"})");
    CloudApp& app = s.open();
    app::Settings map = app::Settings::object();
    map["com_port"] = "COM3";
    map["tape_width"] = 62;
    map["tape_height"] = 30;
    map["clinic_name"] = "";
    map["hotkey"] = "Ctrl+F12";
    app.saved(map);
    EXPECT_EQ(s.console.lines().back(), "[Cloud] Settings saved.");
    EXPECT_EQ(s.read(s.files.settings),
              "{\n  \"com_port\": \"COM3\",\n  \"tape_width\": 62,\n  \"tape_height\": 30,\n  \"clinic_name\": \"\",\n"
              "  \"hotkey\": \"Ctrl+F12\"\n}");
    EXPECT_EQ(app.instruction()->text(), "Open a patient in your cloud PMS, then press F9.");  // not refreshed
}

TEST(SettingsWindow, ASaveThatFailsIsNotReportedAsSaved)
{
    test::Shell s;
    CloudApp& app = s.open();
    QDir().mkdir(s.files.settings);  // a directory where the file should go
    app.saved(app::default_settings());
    EXPECT_EQ(app.status()->text(),
              "Settings could not be saved to settings.json - they apply until Kestrova Cloud is closed.");
    EXPECT_TRUE(app.status()->styleSheet().contains("#b00020"));
}

TEST(Accessibility, EveryEntryHasAName)
{
    // Screen-reader users (and AT-SPI tests) find entries by name.
    test::Shell s;
    CloudApp& app = s.open();
    auto* popup = new CloudPopup(&app, context::PatientContext{}, {}, s.notifier);
    auto* dialog = new SettingsWindow(&app, app.settings(), {}, [] { return std::vector<app::PortInfo>{}; }, s.notifier);
    for (QWidget* window : std::initializer_list<QWidget*>{&app, popup, dialog}) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w)) continue;
            if (qobject_cast<QComboBox*>(w->parentWidget())) continue;  // a combo box's own line edit
            EXPECT_FALSE(w->accessibleName().isEmpty()) << window->windowTitle().toStdString() << ": "
                                                         << w->metaObject()->className();
        }
    }
    delete popup;
    delete dialog;
}

}  // namespace
