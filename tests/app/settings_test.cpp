#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "recording_console.h"

#include "file_bytes.h"

#include <gtest/gtest.h>


using namespace kestrova::app;

using kestrova::test::read_all;
using kestrova::test::write_all;

namespace {

struct SettingsTest : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.filePath("settings.json"); }
};

const std::string DEFAULTS_TEXT =
    "{\n"
    "  \"com_port\": \"Auto\",\n"
    "  \"last_good_port\": \"\",\n"
    "  \"tape_width\": 50,\n"
    "  \"tape_height\": 30,\n"
    "  \"clinic_name\": \"\",\n"
    "  \"hotkey\": \"Ctrl+F12\"\n"
    "}";

TEST_F(SettingsTest, MissingFileGivesDefaultsInOrderAndCreatesNothing)
{
    EXPECT_EQ(settings_json_text(load_settings(file())), DEFAULTS_TEXT);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsTest, LoadMergeTable)
{
    struct Case {
        const char* what;
        std::string file;
        std::string expected;  // the map as saved afterwards
    };
    const Case cases[] = {
        {"only clinic name", R"({"clinic_name": "Hillside"})",
         "{\n  \"com_port\": \"Auto\",\n  \"last_good_port\": \"\",\n  \"tape_width\": 50,\n  \"tape_height\": 30,\n"
         "  \"clinic_name\": \"Hillside\",\n  \"hotkey\": \"Ctrl+F12\"\n}"},
        {"extra keys follow in file order, known keys keep their place",
         R"({"zeta": 1, "hotkey": "F9", "alpha": [1, 2], "com_port": "COM5"})",
         "{\n  \"com_port\": \"COM5\",\n  \"last_good_port\": \"\",\n  \"tape_width\": 50,\n  \"tape_height\": 30,\n"
         "  \"clinic_name\": \"\",\n  \"hotkey\": \"F9\",\n  \"zeta\": 1,\n  \"alpha\": [\n    1,\n    2\n  ]\n}"},
        {"values taken as they are", R"({"tape_width": "62", "tape_height": 12.5})",
         "{\n  \"com_port\": \"Auto\",\n  \"last_good_port\": \"\",\n  \"tape_width\": \"62\",\n  \"tape_height\": 12.5,\n"
         "  \"clinic_name\": \"\",\n  \"hotkey\": \"Ctrl+F12\"\n}"},
        {"byte-order mark accepted", "\xEF\xBB\xBF{\"com_port\": \"COM7\"}",
         "{\n  \"com_port\": \"COM7\",\n  \"last_good_port\": \"\",\n  \"tape_width\": 50,\n  \"tape_height\": 30,\n"
         "  \"clinic_name\": \"\",\n  \"hotkey\": \"Ctrl+F12\"\n}"},
        {"top level array", "[1, 2]", DEFAULTS_TEXT},
        {"not JSON", "{\"com_port\": ", DEFAULTS_TEXT},
        {"empty file", "", DEFAULTS_TEXT},
        {"invalid UTF-8", "{\"clinic_name\": \"\xFF\"}", DEFAULTS_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_all(file(), c.file));
        EXPECT_EQ(settings_json_text(load_settings(file())), c.expected);
    }
}

TEST_F(SettingsTest, UnreadableFileIsKeptAsideAndReported)
{
    const struct {
        const char* what;
        std::string bytes;
    } broken[] = {{"truncated JSON", R"({"clinic_name": "Hillside Medical", "com_port": "COM)"},
                  {"top level array", "[1, 2]"}};
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        QTemporaryDir d;
        const QString f = d.filePath("settings.json");
        ASSERT_TRUE(write_all(f, b.bytes));
        QString problem;
        EXPECT_EQ(settings_json_text(load_settings(f, &problem)), DEFAULTS_TEXT);
        EXPECT_EQ(problem, "settings.json could not be read - the defaults are in use. The old file is kept as "
                           "settings.json.bad.");
        EXPECT_EQ(read_all(f + ".bad"), b.bytes);
        // The next save cannot touch the clinic's file any more.
        ASSERT_TRUE(save_settings(default_settings(), f));
        EXPECT_EQ(read_all(f + ".bad"), b.bytes);

        // A second broken file does not replace the first one kept.
        ASSERT_TRUE(write_all(f, "{oops"));
        load_settings(f, &problem);
        EXPECT_EQ(read_all(f + ".bad"), b.bytes);
        EXPECT_EQ(read_all(f + ".bad2"), "{oops");
        EXPECT_TRUE(problem.endsWith("settings.json.bad2.")) << problem.toStdString();
    }
}

TEST_F(SettingsTest, MissingOrEmptyFileIsNoProblem)
{
    QString problem;
    load_settings(file(), &problem);
    ASSERT_TRUE(write_all(file(), "  \n"));
    load_settings(file(), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_FALSE(QFile::exists(file() + ".bad"));
}

TEST_F(SettingsTest, AccentedClinicNameIsEscapedOnDiskAndReadBackUnchanged)
{
    Settings s = default_settings();
    s["clinic_name"] = "Clinique Zo\xC3\xAB \xF0\x9F\x98\x80";  // ë and an emoji (a surrogate pair)
    ASSERT_TRUE(save_settings(s, file()));
    const std::string disk = read_all(file());
    EXPECT_NE(disk.find("\"clinic_name\": \"Clinique Zo\\u00eb \\ud83d\\ude00\""), std::string::npos) << disk;
    for (unsigned char c : disk) EXPECT_LT(c, 0x80);
    EXPECT_EQ(disk.back(), '}');  // no line break after the closing brace
    EXPECT_EQ(load_settings(file())["clinic_name"], s["clinic_name"]);
}

TEST_F(SettingsTest, ExtraMemberSurvivesPrintFlowSaveButNotDialogSave)
{
    ASSERT_TRUE(write_all(file(), R"({"extra": "keep me", "clinic_name": "A"})"));
    Settings s = load_settings(file());
    s["last_good_port"] = "COM5";  // what the print flow does
    ASSERT_TRUE(save_settings(s, file()));
    EXPECT_TRUE(load_settings(file()).contains("extra"));

    // The dialog replaces the whole map with its five keys.
    Settings dialog = Settings::object();
    for (const char* key : {"com_port", "tape_width", "tape_height", "clinic_name", "hotkey"}) dialog[key] = s[key];
    ASSERT_TRUE(save_settings(dialog, file()));
    EXPECT_EQ(read_all(file()),
              "{\n  \"com_port\": \"Auto\",\n  \"tape_width\": 50,\n  \"tape_height\": 30,\n"
              "  \"clinic_name\": \"A\",\n  \"hotkey\": \"Ctrl+F12\"\n}");
    const Settings reloaded = load_settings(file());
    EXPECT_FALSE(reloaded.contains("extra"));
    // last_good_port comes back as a default in its usual place.
    EXPECT_EQ(reloaded.begin().key(), "com_port");
}

TEST_F(SettingsTest, SaveToUnwritablePathReportsAndReturnsFalse)
{
    // A directory where the file should be: fails for root too.
    ASSERT_TRUE(QDir(dir.path()).mkdir("settings.json"));
    kestrova::test::RecordingConsole console;
    EXPECT_FALSE(save_settings(default_settings(), file(), console));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].rfind("Could not save settings: ", 0), 0u) << console.text();
}

TEST_F(SettingsTest, SaveReplacesWholeFileWithoutLeftovers)
{
    ASSERT_TRUE(write_all(file(), std::string(5000, ' ') + "{}"));
    ASSERT_TRUE(save_settings(default_settings(), file()));
    EXPECT_EQ(read_all(file()), DEFAULTS_TEXT);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}

}  // namespace
