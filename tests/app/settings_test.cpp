/*
 * Runs the loading, merging and saving of settings against real files in temporary directories. A
 * test usually writes raw bytes, loads them into a map, turns the map back into text and compares
 * that text, so values, key order and layout are checked together. Loading fills in the program's
 * defaults and may rename a damaged file, so a load can change the directory that the next step
 * sees. The last table adds a second file, the clinic's defaults, which is read first and handed
 * to the load as a layer under the user's own values.
 */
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

// The framework builds a new fixture for each test, so tests share no files, and QTemporaryDir
// deletes the directory at the end. Steps inside one test do share it.
struct SettingsTest : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.filePath("settings.json"); }
};

// Serves both as the text of a map in memory and as the exact bytes of a saved file, so a new key,
// another key order or other indentation must be changed here too.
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
    // Comparing text instead of maps makes the order of the keys part of the check.
    EXPECT_EQ(settings_json_text(load_settings(file())), DEFAULTS_TEXT);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsTest, LoadMergeTable)
{
    // All rows write to the same path, each replacing the last. A damaged row may leave a .bad
    // copy behind, which does not matter here because later rows load only settings.json.
    struct Case {
        const char* what;
        std::string file;
        std::string expected;  // the map as saved afterwards
    };
    // Known keys take their place from the defaults and unknown ones follow: zeta, hotkey, alpha,
    // com_port in the file come out with com_port first, hotkey sixth, then zeta and alpha. Types
    // are not converted, so the string "62" stays a string. The byte 0xFF cannot occur in UTF-8,
    // so that row falls back to the defaults as a whole.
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
        // Each case needs its own directory, because the name given to the kept file depends on
        // which .bad files exist already.
        QTemporaryDir d;
        const QString f = d.filePath("settings.json");
        ASSERT_TRUE(write_all(f, b.bytes));
        QString problem;
        // This load also moves the broken file away, so the save further down creates a new
        // settings.json and has nothing of the clinic's to overwrite.
        EXPECT_EQ(settings_json_text(load_settings(f, &problem)), DEFAULTS_TEXT);
        EXPECT_EQ(problem, "settings.json could not be read - the defaults are in use. The old file is kept as "
                           "settings.json.bad.");
        EXPECT_EQ(read_all(f + ".bad"), b.bytes);
        // The next save cannot touch the clinic's file any more.
        ASSERT_TRUE(save_settings(default_settings(), f));
        EXPECT_EQ(read_all(f + ".bad"), b.bytes);

        // A second broken file does not replace the first one kept.
        ASSERT_TRUE(write_all(f, "{oops"));
        // The same string is passed again: its old text ended in "settings.json.bad.", so the
        // ending checked below shows that the load wrote a new message.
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
    // White space alone counts as an empty file, so it gives neither a message nor a .bad copy,
    // unlike truncated JSON.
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
    // The file holds JSON escapes, not UTF-8: C3 AB is U+00EB, and F0 9F 98 80 is U+1F600, which
    // needs two escapes. 1F600 less 10000 is F600; its upper ten bits give D83D and its lower ten
    // DE00.
    EXPECT_NE(disk.find("\"clinic_name\": \"Clinique Zo\\u00eb \\ud83d\\ude00\""), std::string::npos) << disk;
    // The unsigned type matters: where plain char is signed, a byte such as 0xC3 would be negative
    // and pass the comparison.
    for (unsigned char c : disk) EXPECT_LT(c, 0x80);
    EXPECT_EQ(disk.back(), '}');  // no line break after the closing brace
    EXPECT_EQ(load_settings(file())["clinic_name"], s["clinic_name"]);
}

TEST_F(SettingsTest, ExtraMemberSurvivesPrintFlowSaveButNotDialogSave)
{
    ASSERT_TRUE(write_all(file(), R"({"extra": "keep me", "clinic_name": "A"})"));
    // Starting from the loaded map is what carries the unknown member through the save.
    Settings s = load_settings(file());
    s["last_good_port"] = "COM5";  // what the print flow does
    ASSERT_TRUE(save_settings(s, file()));
    EXPECT_TRUE(load_settings(file()).contains("extra"));

    // The dialog replaces the whole map with its five keys.
    Settings dialog = Settings::object();
    // The keys reach the disk in the order they are assigned here. last_good_port is left out, so
    // it is missing from the saved text until the next load puts its default back.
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
    // Passing a console of its own lets the test examine the message that the save prints.
    kestrova::test::RecordingConsole console;
    EXPECT_FALSE(save_settings(default_settings(), file(), console));
    // Stops the test if nothing was printed, since the next line indexes the first entry.
    ASSERT_EQ(console.lines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(console.lines()[0].rfind("Could not save settings: ", 0), 0u) << console.text();
}

TEST_F(SettingsTest, SaveReplacesWholeFileWithoutLeftovers)
{
    // The old file is 5002 bytes, far longer than the new text, so a save that wrote over it
    // without cutting it short would leave spaces and braces at the end.
    ASSERT_TRUE(write_all(file(), std::string(5000, ' ') + "{}"));
    ASSERT_TRUE(save_settings(default_settings(), file()));
    EXPECT_EQ(read_all(file()), DEFAULTS_TEXT);
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}

}  // namespace

namespace {

// The clinic's defaults sit between the program's and what the user saved.
TEST_F(SettingsTest, ClinicDefaultsPrecedenceTable)
{
    // In both file columns nullptr means that the file is not created, which differs from an empty
    // file.
    struct Case {
        const char* what;
        const char* defaults;  // the file IT placed; nullptr: none
        const char* user;      // the user's settings.json; nullptr: none yet
        const char* clinic_name;
        int tape_width;
        const char* hotkey;
        const char* com_port;
        const char* problem;  // the start of the sentence for the user, or ""
    };
    // Leaves tape_height out, which is why each row can expect the program's 30 for it.
    const char* const IT = R"({"clinic_name": "Harbourside", "tape_width": 40, "hotkey": "Ctrl+Alt+L", "com_port": "COM7"})";
    // The wrong-type row also has a tape_height of 500: it is a number, yet 30 must come back, so
    // values are checked for more than their type. Only the clinic name survives from that file.
    const Case cases[] = {
        {"no defaults file", nullptr, nullptr, "", 50, "Ctrl+F12", "Auto", ""},
        {"a new user takes the clinic's", IT, nullptr, "Harbourside", 40, "Ctrl+Alt+L", "COM7", ""},
        {"what the user saved wins, key by key", IT, R"({"clinic_name": "Own", "com_port": "Auto"})", "Own", 40,
         "Ctrl+Alt+L", "Auto", ""},
        {"a damaged defaults file is told and left out", "{oops", nullptr, "", 50, "Ctrl+F12", "Auto",
         "The clinic's defaults ("},
        {"a top level that is not an object", "[1, 2]", nullptr, "", 50, "Ctrl+F12", "Auto", "The clinic's defaults ("},
        {"a member of the wrong type is left out, the others kept",
         R"({"clinic_name": "Harbourside", "tape_width": "wide", "tape_height": 500})", nullptr, "Harbourside", 50,
         "Ctrl+F12", "Auto", "The clinic's defaults ("},
        {"keys other than the five are not taken", R"({"last_good_port": "COM9", "extra": 1})", nullptr, "", 50,
         "Ctrl+F12", "Auto", ""},
        {"a damaged settings.json falls back to the clinic's", IT, "{oops", "Harbourside", 40, "Ctrl+Alt+L", "COM7",
         "settings.json could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory keeps one row's settings.json from being found by the next row, which
        // may expect none.
        QTemporaryDir d;
        const QString defaults = d.filePath("defaults.json");
        const QString user = d.filePath("settings.json");
        if (c.defaults) {
            ASSERT_TRUE(write_all(defaults, c.defaults));
        }
        if (c.user) {
            ASSERT_TRUE(write_all(user, c.user));
        }
        const ClinicDefaults clinic = read_clinic_defaults(defaults);
        QString problem;
        const Settings s = load_settings(user, &problem, clinic.values);
        // If both files had a problem, the one about the clinic's defaults would be compared.
        if (!clinic.problem.isEmpty()) problem = clinic.problem;
        EXPECT_EQ(setting_text(s, keys::CLINIC_NAME, {}), c.clinic_name);
        // The fallback of 0 is a size no row expects, so a missing or unusable value shows up as a
        // failure.
        EXPECT_EQ(tape_size(s, keys::TAPE_WIDTH, 0), c.tape_width);
        EXPECT_EQ(tape_size(s, keys::TAPE_HEIGHT, 0), 30);
        EXPECT_EQ(setting_text(s, keys::HOTKEY, {}), c.hotkey);
        EXPECT_EQ(setting_text(s, keys::COM_PORT, {}), c.com_port);
        // Stays empty even in the row whose defaults file sets it to COM9.
        EXPECT_EQ(setting_text(s, keys::LAST_GOOD_PORT, {}), "");
        if (*c.problem) {
            EXPECT_TRUE(problem.startsWith(QString::fromUtf8(c.problem))) << problem.toStdString();
        } else {
            EXPECT_EQ(problem, "");
        }
        // The defaults file is only ever read.
        if (c.defaults) {
            // This covers the damaged rows as well: "{oops" must still be in place, whereas a
            // damaged settings.json is moved aside.
            EXPECT_EQ(read_all(defaults), c.defaults);
        }
    }
}

}  // namespace
