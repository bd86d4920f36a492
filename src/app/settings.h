#pragma once

#include "console.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestrova::app {

// The flat settings map; member order is kept and is the order written to disk.
using Settings = nlohmann::ordered_json;

// The keys, and the defaults taken when a key is missing: written here once.
namespace keys {
inline constexpr const char* COM_PORT = "com_port";
inline constexpr const char* LAST_GOOD_PORT = "last_good_port";
inline constexpr const char* TAPE_WIDTH = "tape_width";
inline constexpr const char* TAPE_HEIGHT = "tape_height";
inline constexpr const char* CLINIC_NAME = "clinic_name";
inline constexpr const char* HOTKEY = "hotkey";
// Not among the defaults: a file without it prints as before.
inline constexpr const char* PRINT_IDENTIFIER = "print_identifier";
}  // namespace keys
inline constexpr const char* DEFAULT_COM_PORT = "Auto";
inline constexpr int DEFAULT_TAPE_WIDTH_MM = 50;
inline constexpr int DEFAULT_TAPE_HEIGHT_MM = 30;
inline constexpr const char* DEFAULT_HOTKEY = "Ctrl+F12";

// A setting as text: strings as they are, numbers in their JSON spelling;
// `fallback` when the key is missing or null.
QString setting_text(const Settings& settings, const char* key, const QString& fallback);
// Whether labels carry the identifier under the date of birth: JSON true (or
// "true", "yes", "on", 1); anything else, or no such key, is off.
bool prints_identifier(const Settings& settings);
// A whole decimal number with optional blanks and sign around it.
std::optional<long long> whole_number(const QString& text);
// A tape size setting as whole millimetres: JSON numbers are cut to their
// whole part, texts must hold a whole number. Throws std::invalid_argument.
int tape_size(const Settings& settings, const char* key, int fallback);

// Where the program keeps its files: the directory of the running program.
struct ProgramFiles {
    QString settings;    // settings.json
    QString audit;       // audit_log.csv
    QString last_label;  // last_label.png
    // The clinic's defaults for new users, placed once per machine by IT;
    // empty: none are looked for.
    QString clinic_defaults;

    static ProgramFiles in_directory(const QString& dir);
};

// Where IT places the clinic's defaults on this system (defaults.json in the
// machine-wide program data folder).
QString clinic_defaults_file();

Settings default_settings();

// The clinic's defaults: only the keys below, each of its own type (texts;
// whole millimetres for the tape). A missing file gives none and no problem;
// a damaged file, or a member of the wrong type, is left out and named in
// `problem`, a sentence for the user.
struct ClinicDefaults {
    Settings values = Settings::object();
    QString problem;
};
ClinicDefaults read_clinic_defaults(const QString& file);

// Defaults merged with the file's members; never fails (defaults on any
// problem). The clinic's defaults, when given, replace the program's before
// the user's file is read, so that what the user saved wins. A file that
// exists but cannot be read is renamed to settings.json.bad (or .bad2, ...)
// so that no later save overwrites it, and `problem`, when given, receives a
// sentence for the user.
Settings load_settings(const QString& file, QString* problem = nullptr, const Settings& clinic = Settings::object());

// Where a loaded setting is written, as the user would look for it: the
// clinic defaults file when the value is the clinic's, otherwise the file
// name of `files.settings` ("settings.json").
QString setting_file(const Settings& loaded, const Settings& clinic, const char* key, const ProgramFiles& files);

// Moves an unreadable file out of the way of the next save, to the first
// free name of FILE.bad, FILE.bad2, ... Returns the name it now has, or empty
// when it could not be moved or copied.
QString keep_aside(const QString& file);

// Writes the whole map, replacing the file atomically. On failure writes
// "Could not save settings: ..." to the console and returns false; never throws.
bool save_settings(const Settings& settings, const QString& file, Console& console = standard_output());

// The file's exact bytes: two-space indent, ASCII only, no final line break.
std::string settings_json_text(const Settings& settings);

}  // namespace kestrova::app
