#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <string>

namespace kestrova::app {

// The flat settings map; member order is kept and is the order written to disk.
using Settings = nlohmann::ordered_json;

// Where the program keeps its files: the directory of the running program.
struct ProgramFiles {
    QString settings;    // settings.json
    QString audit;       // audit_log.csv
    QString last_label;  // last_label.png

    static ProgramFiles in_directory(const QString& dir);
};

Settings default_settings();

// Defaults merged with the file's members; never fails (defaults on any
// problem). A file that exists but cannot be read is renamed to
// settings.json.bad (or .bad2, ...) so that no later save overwrites it, and
// `problem`, when given, receives a sentence for the user.
Settings load_settings(const QString& file, QString* problem = nullptr);

// Writes the whole map, replacing the file atomically. On failure prints
// "Could not save settings: ..." and returns false; never throws.
bool save_settings(const Settings& settings, const QString& file);

// The file's exact bytes: two-space indent, ASCII only, no final line break.
std::string settings_json_text(const Settings& settings);

}  // namespace kestrova::app
