#include "audit_log.h"

#include "platform/durable.h"

#include <QFile>


namespace kestrova::app {

std::string csv_field(std::string_view value)
{
    // Names come from web pages and the log is opened in spreadsheets: a field
    // that a spreadsheet would run as a formula gets a leading quote.
    std::string text;
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) text = "'";
    text += value;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {
std::string csv_row(std::initializer_list<std::string_view> fields)
{
    std::string row;
    bool first = true;
    for (auto f : fields) {
        if (!first) row += ',';
        row += csv_field(f);
        first = false;
    }
    return row + "\r\n";
}

// Whether the file is empty or its last byte ends a line (LF, or the lone
// CR that older editors leave). A file that cannot be read counts as ended:
// its own write then reports the trouble.
bool ends_with_line_end(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0 || !f.seek(f.size() - 1)) return true;
    char last = 0;
    if (!f.getChar(&last)) return true;
    return last == '\n' || last == '\r';
}
}  // namespace

void audit_log(const QString& file, const QDateTime& when, std::string_view name, std::string_view dob,
               std::string_view source, bool success, std::string_view error, Console& console)
{
    QFile f(file);
    // Existence, not size, decides the header: an empty file gets none.
    const bool existed = f.exists();
    std::string text;
    if (!existed) text = csv_row({"timestamp", "name", "dob", "source", "success", "error"});
    // A row cut off by a crash or a full disk has no line end: this row
    // starts on a line of its own, or it would be glued onto the cut one.
    if (existed && !ends_with_line_end(file)) text = "\r\n";
    const std::string stamp = when.toString("yyyy-MM-dd'T'HH:mm:ss").toStdString();
    text += csv_row({stamp, name, dob, source, success ? "yes" : "no", error});

    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        console.line("Could not write audit log: " + f.errorString().toStdString());
        return;
    }
    if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !f.flush()) {
        console.line("Could not write audit log: " + f.errorString().toStdString());
        return;
    }
    if (!platform::sync_to_disk(f.handle()))
        console.line("Could not write audit log: the row may not have reached the disk");
}

}  // namespace kestrova::app
