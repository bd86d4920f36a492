#include "settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <iostream>

namespace kestrova::app {

ProgramFiles ProgramFiles::in_directory(const QString& dir)
{
    const QDir d(dir);
    return {d.filePath("settings.json"), d.filePath("audit_log.csv"), d.filePath("last_label.png")};
}

Settings default_settings()
{
    Settings s = Settings::object();
    s["com_port"] = "Auto";
    s["last_good_port"] = "";
    s["tape_width"] = 50;
    s["tape_height"] = 30;
    s["clinic_name"] = "";
    s["hotkey"] = "Ctrl+F12";
    return s;
}

Settings load_settings(const QString& file)
{
    Settings settings = default_settings();
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return settings;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    try {
        const Settings parsed = Settings::parse(bytes.constBegin(), bytes.constEnd());
        if (!parsed.is_object()) return default_settings();
        // Known keys keep their place; unknown ones follow in file order.
        for (const auto& [key, value] : parsed.items()) settings[key] = value;
    } catch (const nlohmann::json::exception&) {
        return default_settings();
    }
    return settings;
}

std::string settings_json_text(const Settings& settings)
{
    return settings.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool save_settings(const Settings& settings, const QString& file)
{
    const std::string text = settings_json_text(settings);
    QSaveFile out(file);
    // Written to a temporary file beside the target and renamed over it, so a
    // crash mid-save leaves the old file or the new one, never half of one.
    if (out.open(QIODevice::WriteOnly) &&
        out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
        out.commit())
        return true;
    std::cout << "Could not save settings: " << out.errorString().toStdString() << std::endl;
    return false;
}

}  // namespace kestrova::app
