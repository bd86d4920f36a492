#include "popup.h"
#include "settings_window.h"
#include "hotkey_field.h"

#include "cloud_app.h"
#include "shell_fixture.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include <QComboBox>
#include <QAbstractSpinBox>
#include <QTest>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    EXPECT_EQ(port_choices({}), QStringList{"Auto"} + app::offered_port_names());
}

TEST(SettingsWindow, ListsThePracticeSystemsLearnedWithForget)
{
    test::RecordingNotifier notifier;
    QStringList forgotten;
    const std::vector<LearnedSummary> systems = {{"kererurd.harakeke.co.nz", 12, "2026-06-15T09:12:00", true, false},
                                                 {"app.wrenfield.co.uk", 1, "", false, true}};
    auto* w = new SettingsWindow(nullptr, default_settings(), [](const Settings&) {}, [] { return std::vector<PortInfo>{}; },
                                 notifier,
                                 LearnedSystemsView{[&] { return systems; },
                                                    [&](const QString& s) {
                                                        forgotten.append(s);
                                                        return true;
                                                    }});
    EXPECT_EQ(learned_system_text(systems[0]),
              "kererurd.harakeke.co.nz: learned from 12 labels, last used 15/06/2026 09:12");
    EXPECT_EQ(learned_system_text(systems[1]), "app.wrenfield.co.uk: learned from 1 label (set up by the clinic)");
    QPushButton* own = nullptr;
    QPushButton* clinic = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->accessibleName() == "Forget kererurd.harakeke.co.nz") own = b;
        if (b->accessibleName() == "Forget app.wrenfield.co.uk") clinic = b;
    }
    ASSERT_TRUE(own && clinic);
    EXPECT_FALSE(clinic->isEnabled());  // the clinic's file is not the user's to change
    notifier.confirm_answers = {false};
    own->click();
    EXPECT_TRUE(forgotten.isEmpty());
    notifier.confirm_answers = {true};
    own->click();
    EXPECT_EQ(forgotten, QStringList{"kererurd.harakeke.co.nz"});
    EXPECT_FALSE(own->isEnabled());
    delete w;
}

TEST(SettingsWindow, SaveBuildsTheFiveKeysInOrder)
{
    const struct {
        QString port, width, height, clinic, hotkey;
        const char* saved;  // nullptr: refused
        const char* refusal = "Tape width and height must be numbers.";
        bool identifier = false;  // "Print the identifier under the date of birth" ticked
    } cases[] = {
        // Empty: "Auto" here, "COM3" on Windows (as its earlier files have it).
        {"", " 62 ", "30", " Harbourside ", "",
         R"({"com_port":"Auto","tape_width":62,"tape_height":30,"clinic_name":"Harbourside","hotkey":"Ctrl+F12"})"},
        {" COM5 ", "+40", " 25", "", " F9 ",
         R"({"com_port":"COM5","tape_width":40,"tape_height":25,"clinic_name":"","hotkey":"F9"})"},
        // The identifier's key is written only when ticked: unticked, the file is as before.
        {"Auto", "50", "30", "", "",
         R"({"com_port":"Auto","tape_width":50,"tape_height":30,"clinic_name":"","hotkey":"Ctrl+F12","print_identifier":true})",
         "", true},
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
        EXPECT_FALSE(w->print_identifier_box()->isChecked());
        w->print_identifier_box()->setChecked(c.identifier);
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
    // Not refreshed: the new hotkey takes effect at the next start. (Here, as
    // on every system without a hotkey listener, the instruction says F9 does
    // not work.)
    EXPECT_TRUE(app.instruction()->text().startsWith("F9 ")) << app.instruction()->text().toStdString();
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
    auto* popup = new CloudPopup(&app, cloud_context::PatientContext{}, {}, s.notifier, s.clock);
    auto* dialog = new SettingsWindow(&app, app.settings(), {}, [] { return std::vector<app::PortInfo>{}; }, s.notifier);
    for (QWidget* window : std::initializer_list<QWidget*>{&app, popup, dialog}) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w))
                continue;
            // The text line inside a drop-down or a number box is announced as that control.
            if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
            EXPECT_FALSE(w->accessibleName().isEmpty()) << window->windowTitle().toStdString() << ": "
                                                         << w->metaObject()->className();
        }
    }
    delete popup;
    delete dialog;
}

TEST(HotkeyField, ThePressedCombinationIsWrittenAsTheSettingSpellsIt)
{
    using M = Qt::KeyboardModifier;
    const struct {
        Qt::KeyboardModifiers modifiers;
        int key;
        const char* recorded;  // empty: the press records nothing
        bool usable;
    } cases[] = {
        {M::ControlModifier, Qt::Key_F12, "Ctrl+F12", true},
        {M::ControlModifier | M::ShiftModifier, Qt::Key_L, "Ctrl+Shift+L", true},
        {M::AltModifier | M::ControlModifier, Qt::Key_L, "Ctrl+Alt+L", true},
        // Without Ctrl, Alt or Win only a function key leaves typing alone:
        // a key registered system-wide is taken from every program.
        {M::NoModifier, Qt::Key_F9, "F9", true},
        {M::ShiftModifier, Qt::Key_F9, "Shift+F9", true},
        {M::NoModifier, Qt::Key_A, "A", false},
        {M::ShiftModifier, Qt::Key_A, "Shift+A", false},
        {M::NoModifier, Qt::Key_Pause, "Pause", false},
        {M::NoModifier, Qt::Key_Delete, "Delete", false},
        {M::AltModifier, Qt::Key_Pause, "Alt+Pause", true},
        // Shift with a digit gives the digit's symbol; the digit is recorded.
        {M::ControlModifier | M::ShiftModifier, Qt::Key_Exclam, "Ctrl+Shift+1", true},
        {M::ControlModifier | M::ShiftModifier, Qt::Key_ParenRight, "Ctrl+Shift+0", true},
        {M::MetaModifier, Qt::Key_5, "Win+5", true},
        {M::ControlModifier, Qt::Key_PageDown, "Ctrl+PageDown", true},
        // Keys outside the listener's table are written out, and refused.
        {M::ControlModifier, Qt::Key_F13, "Ctrl+F13", false},
        {M::ControlModifier, Qt::Key_Space, "Ctrl+Space", false},
        {M::ControlModifier, Qt::Key_Up, "Ctrl+Up", false},
        // The number pad's 5 is not the 5 the listener would register.
        {M::KeypadModifier, Qt::Key_5, "Num5", false},
        // Modifiers alone wait for their key; the dialog keeps Tab, Escape and Enter.
        {M::ControlModifier, Qt::Key_Control, "", true},
        {M::NoModifier, Qt::Key_Tab, "", true},
        {M::ShiftModifier, Qt::Key_Backtab, "", true},
        {M::NoModifier, Qt::Key_Escape, "", true},
        {M::NoModifier, Qt::Key_Return, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(recorded_hotkey(c.modifiers, c.key), QString::fromLatin1(c.recorded));
        EXPECT_EQ(hotkey_usable(QString::fromLatin1(c.recorded)), c.usable);
    }
    EXPECT_FALSE(hotkey_usable("Ctrl+Banana"));
    EXPECT_FALSE(hotkey_usable("Ctrl+Shift"));
}

TEST(HotkeyField, KeysPressedInTheFieldAreRecordedAndRefusedOnesAreNotSaved)
{
    const struct {
        const char* what;
        const char* file_hotkey;  // what settings.json held
        std::vector<std::pair<int, Qt::KeyboardModifiers>> presses;
        const char* field;
        const char* saved;  // empty: refused
    } cases[] = {
        {"a combination", "Ctrl+F12", {{Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier}}, "Ctrl+Shift+L", "Ctrl+Shift+L"},
        // An editing shortcut of the text line is recorded, not carried out.
        {"Ctrl+A", "Ctrl+F12", {{Qt::Key_A, Qt::ControlModifier}}, "Ctrl+A", "Ctrl+A"},
        {"letters do not type, and a bare letter is refused", "F9",
         {{Qt::Key_B, Qt::NoModifier}, {Qt::Key_X, Qt::NoModifier}}, "X", ""},
        {"Backspace empties: the default", "F9", {{Qt::Key_Backspace, Qt::NoModifier}}, "", "Ctrl+F12"},
        {"a key the listener lacks", "Ctrl+F12", {{Qt::Key_Space, Qt::ControlModifier}}, "Ctrl+Space", ""},
        {"a refused text from the file", "Ctrl+Banana", {}, "Ctrl+Banana", ""},
        {"a refused text replaced", "Ctrl+Banana", {{Qt::Key_F11, Qt::NoModifier}}, "F11", "F11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingNotifier notifier;
        std::vector<app::Settings> saves;
        app::Settings start = app::default_settings();
        start["hotkey"] = c.file_hotkey;
        auto* w = new SettingsWindow(nullptr, start, [&](const app::Settings& m) { saves.push_back(m); },
                                     [] { return std::vector<PortInfo>{}; }, notifier);
        for (const auto& [key, modifiers] : c.presses) QTest::keyClick(w->hotkey_field(), Qt::Key(key), modifiers);
        EXPECT_EQ(w->hotkey_field()->currentText(), c.field);
        w->save();
        if (*c.saved) {
            EXPECT_TRUE(w->hotkey_check()->isHidden());
            ASSERT_EQ(saves.size(), 1u);
            EXPECT_EQ(saves[0]["hotkey"], c.saved);
            EXPECT_TRUE(notifier.boxes.empty());
        } else {
            const QString refusal =
                QString(c.field) +
                (QString(c.field) == "X"
                     ? " cannot be the hotkey: without Ctrl, Alt or Win it would take that key from typing in every "
                       "program. Hold Ctrl, Alt or Win with it, or use F1-F12."
                     : " cannot be the hotkey: it needs one of F1-F12, A-Z, 0-9, Pause, ScrollLock, Insert, "
                       "Delete, Home, End, PageUp or PageDown, with Ctrl, Alt, Shift or Win as wanted.");
            EXPECT_FALSE(w->hotkey_check()->isHidden());
            EXPECT_EQ(w->hotkey_check()->text(), refusal);
            EXPECT_TRUE(saves.empty());
            ASSERT_EQ(notifier.boxes.size(), 1u);
            EXPECT_EQ(notifier.boxes[0], (test::RecordingNotifier::Box{"error", "Invalid hotkey", refusal}));
        }
        delete w;
    }
}

TEST(HotkeyField, TheDialogSaysWhenANewHotkeyTakesEffect)
{
    test::RecordingNotifier notifier;
    SettingsWindow w(nullptr, app::default_settings(), {}, [] { return std::vector<PortInfo>{}; }, notifier);
    QStringList texts;
    for (const QLabel* l : w.findChildren<QLabel*>()) texts.append(l->text());
    EXPECT_TRUE(texts.join('\n').contains("A new hotkey takes effect the next time Kestrova Cloud starts."))
        << texts.join('\n').toStdString();
}

}  // namespace
