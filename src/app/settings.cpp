#include "settings.h"

#include "label.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kestrova::app {

ProgramFiles ProgramFiles::in_directory(const QString& dir)
{
    const QDir d(dir);
    return {d.filePath("settings.json"), d.filePath("audit_log.csv"), d.filePath("last_label.png"), {}};
}

Settings default_settings()
{
    Settings s = Settings::object();
    s[keys::COM_PORT] = DEFAULT_COM_PORT;
    s[keys::LAST_GOOD_PORT] = "";
    s[keys::TAPE_WIDTH] = DEFAULT_TAPE_WIDTH_MM;
    s[keys::TAPE_HEIGHT] = DEFAULT_TAPE_HEIGHT_MM;
    s[keys::CLINIC_NAME] = "";
    s[keys::HOTKEY] = DEFAULT_HOTKEY;
    return s;
}

QString setting_text(const Settings& s, const char* key, const QString& fallback)
{
    const auto it = s.find(key);
    if (it == s.end() || it->is_null()) return fallback;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

bool prints_identifier(const Settings& settings)
{
    const auto it = settings.find(keys::PRINT_IDENTIFIER);
    if (it == settings.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer()) return it->get<long long>() == 1;
    if (!it->is_string()) return false;
    const QString t = QString::fromStdString(it->get<std::string>()).trimmed().toLower();
    return t == u"true" || t == u"yes" || t == u"on" || t == u"1";
}

std::optional<long long> whole_number(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    if (i == t.size()) return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9') return std::nullopt;
    bool ok = false;
    const long long v = t.toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

int tape_size(const Settings& settings, const char* key, int fallback)
{
    const auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    const auto bad = [&] { return std::invalid_argument(std::string(key) + " is not a whole number: " + it->dump()); };
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v < INT32_MIN || v > INT32_MAX) throw bad();
        return static_cast<int>(v);
    }
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) throw bad();
        return static_cast<int>(v);
    }
    if (it->is_string()) {
        const auto v = whole_number(QString::fromStdString(it->get<std::string>()));
        if (!v || *v < INT32_MIN || *v > INT32_MAX) throw bad();
        return static_cast<int>(*v);
    }
    throw bad();
}

QString keep_aside(const QString& file)
{
    for (int n = 1; n < 1000; ++n) {
        const QString target = file + QStringLiteral(".bad") + (n == 1 ? QString() : QString::number(n));
        if (QFile::exists(target)) continue;
        if (QFile::rename(file, target) || QFile::copy(file, target)) return target;
        return {};
    }
    return {};
}

ClinicDefaults read_clinic_defaults(const QString& file)
{
    ClinicDefaults out;
    if (file.isEmpty() || !QFile::exists(file)) return out;
    const QString where = QDir::toNativeSeparators(file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        out.problem = QStringLiteral("The clinic's defaults (%1) could not be read - they are not in use: %2")
                          .arg(where, f.errorString());
        return out;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    Settings parsed;
    try {
        parsed = Settings::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception&) {
    }
    if (!parsed.is_object()) {
        out.problem = QStringLiteral("The clinic's defaults (%1) are not a JSON object - they are not in use.").arg(where);
        return out;
    }
    QStringList wrong;
    for (const char* key : {keys::CLINIC_NAME, keys::TAPE_WIDTH, keys::TAPE_HEIGHT, keys::HOTKEY, keys::COM_PORT}) {
        const auto it = parsed.find(key);
        if (it == parsed.end()) continue;
        const bool width = std::string_view(key) == keys::TAPE_WIDTH;
        const bool tape = width || std::string_view(key) == keys::TAPE_HEIGHT;
        const long long most = width ? TAPE_WIDTH_MAX_MM : TAPE_HEIGHT_MAX_MM;
        const bool fits = tape ? it->is_number_integer() && it->get<long long>() >= TAPE_MIN_MM && it->get<long long>() <= most
                               : it->is_string();
        if (fits) out.values[key] = *it;
        else wrong.append(QString::fromLatin1(key));
    }
    if (!wrong.isEmpty())
        out.problem = QStringLiteral("The clinic's defaults (%1) give %2 in a form the program cannot use - %3 left out.")
                          .arg(where, wrong.join(QStringLiteral(", ")), wrong.size() == 1 ? QStringLiteral("it is")
                                                                                          : QStringLiteral("they are"));
    return out;
}

QString setting_file(const Settings& loaded, const Settings& clinic, const char* key, const ProgramFiles& files)
{
    // A value the user saved wins over the clinic's; the same value in both
    // is the clinic's, which is where IT would change it.
    if (clinic.is_object() && clinic.contains(key) && loaded.is_object() && loaded.contains(key) && loaded[key] == clinic[key] &&
        !files.clinic_defaults.isEmpty())
        return QDir::toNativeSeparators(files.clinic_defaults);
    return QFileInfo(files.settings).fileName();
}

Settings load_settings(const QString& file, QString* problem, const Settings& clinic)
{
    const auto base = [&clinic] {
        Settings s = default_settings();
        for (const auto& [key, value] : clinic.items()) s[key] = value;
        return s;
    };
    Settings settings = base();
    QFile f(file);
    if (!f.exists()) return settings;
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray bytes = f.readAll();
        f.close();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        // An empty file holds nothing to lose.
        if (bytes.trimmed().isEmpty()) return settings;
        try {
            const Settings parsed = Settings::parse(bytes.constBegin(), bytes.constEnd());
            if (parsed.is_object()) {
                // Known keys keep their place; unknown ones follow in file order.
                for (const auto& [key, value] : parsed.items()) settings[key] = value;
                return settings;
            }
        } catch (const nlohmann::json::exception&) {
        }
    }
    // The clinic's settings must not be silently replaced by the defaults at
    // the next save: the unreadable file is kept under another name.
    const QString kept = keep_aside(file);
    if (problem) {
        *problem = kept.isEmpty()
                       ? QStringLiteral("settings.json could not be read - the defaults are in use, and the file could not "
                                        "be set aside, so the next save replaces it.")
                       : QStringLiteral("settings.json could not be read - the defaults are in use. The old file is kept "
                                        "as %1.").arg(QFileInfo(kept).fileName());
    }
    return base();
}

std::string settings_json_text(const Settings& settings)
{
    return settings.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool save_settings(const Settings& settings, const QString& file, Console& console)
{
    const std::string text = settings_json_text(settings);
    QSaveFile out(file);
    // Written to a temporary file beside the target and renamed over it, so a
    // crash mid-save leaves the old file or the new one, never half of one.
    if (out.open(QIODevice::WriteOnly) &&
        out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
        out.commit())
        return true;
    console.line("Could not save settings: " + out.errorString().toStdString());
    return false;
}

}  // namespace kestrova::app
