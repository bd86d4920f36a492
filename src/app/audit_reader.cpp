#include "audit_reader.h"

#include "audit_log.h"

#include "cloud_context/page_lines.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <string_view>

namespace kestrova::app {

namespace {

constexpr std::array<const char*, 6> HEADER = {"timestamp", "name", "dob", "source", "success", "error"};

bool digit(char c) { return c >= '0' && c <= '9'; }

// "2024-03-05T14:07:09": the shape of every timestamp the writer writes.
bool timestamp_shape(QByteArrayView d, qsizetype at)
{
    static constexpr std::string_view SHAPE = "dddd-dd-ddTdd:dd:dd";
    if (d.size() - at < static_cast<qsizetype>(SHAPE.size())) return false;
    for (std::size_t k = 0; k < SHAPE.size(); ++k) {
        const char c = d[at + static_cast<qsizetype>(k)];
        if (SHAPE[k] == 'd' ? !digit(c) : c != SHAPE[k]) return false;
    }
    return true;
}

// A line that starts the way the writer starts a row: a timestamp, then a comma.
bool starts_row(QByteArrayView d, qsizetype at) { return timestamp_shape(d, at) && d.size() > at + 19 && d[at + 19] == ','; }

QDate date_of(const QString& ts)
{
    const QByteArray b = ts.toLatin1();
    if (ts.size() != 19 || !timestamp_shape(b, 0)) return {};
    const auto num = [&](int at, int len) {
        int v = 0;
        for (int k = 0; k < len; ++k) v = v * 10 + (b[at + k] - '0');
        return v;
    };
    const QDate date(num(0, 4), num(5, 2), num(8, 2));
    const bool time_ok = num(11, 2) < 24 && num(14, 2) < 60 && num(17, 2) < 61;
    return time_ok ? date : QDate();
}

// The writer puts a quote before a field a spreadsheet would run as a formula.
QString unguarded(QString v)
{
    if (v.size() >= 2 && v[0] == u'\'' && std::u16string_view(u"=+-@\t\r").find(v[1].unicode()) != std::u16string_view::npos)
        v.remove(0, 1);
    return v;
}

// Moves past one line end (CR LF, LF or a lone CR) at `i`, if there is one.
qsizetype past_line_end(QByteArrayView d, qsizetype i)
{
    if (i < d.size() && d[i] == '\r') return (i + 1 < d.size() && d[i + 1] == '\n') ? i + 2 : i + 1;
    return (i < d.size() && d[i] == '\n') ? i + 1 : i;
}

}  // namespace

namespace {

// One row as scanned from `at`: its fields, where its text ends, where the
// next row starts, and why it is damaged, if it is.
struct RowScan {
    std::vector<QString> fields;
    qsizetype end = -1;   // where the row's text ends, before its line end
    qsizetype next = 0;   // where the next row starts
    qsizetype lines = 1;  // file lines the row takes, with its line end
    bool quoted = false;  // a field was written in quotes: the line is not blank
    QString damage;
};

RowScan scan_row(QByteArrayView data, qsizetype i)
{
    const qsizetype n = data.size();
    RowScan r;
    while (r.end < 0) {
        if (i < n && data[i] == '"') {
            r.quoted = true;
            ++i;
            QByteArray text;
            bool closed = false;
            bool cut_off = false;
            while (i < n) {
                const char c = data[i];
                if (c == '"') {
                    if (i + 1 < n && data[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (c == '\r' || c == '\n') {
                    const qsizetype after = (c == '\r' && i + 1 < n && data[i + 1] == '\n') ? i + 2 : i + 1;
                    if (starts_row(data, after)) {  // the writer stopped mid-row; the next row is whole
                        r.end = i;
                        i = after;
                        cut_off = true;
                        break;
                    }
                    text.append(data.sliced(i, after - i));
                    i = after;
                    ++r.lines;
                    continue;
                }
                text += c;
                ++i;
            }
            r.fields.push_back(QString::fromUtf8(text));
            if (cut_off || !closed) {
                r.damage = QStringLiteral("a quoted field is never closed");
                if (r.end < 0) r.end = i;
                break;
            }
            if (i < n && data[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && data[i] != '\r' && data[i] != '\n') {
                r.damage = QStringLiteral("text after a closing quote");
                while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
            }
        } else {
            const qsizetype start = i;
            while (i < n && data[i] != ',' && data[i] != '\r' && data[i] != '\n') ++i;
            r.fields.push_back(QString::fromUtf8(data.sliced(start, i - start)));
            if (i < n && data[i] == ',') {
                ++i;
                continue;
            }
        }
        r.end = i;
        i = past_line_end(data, i);
    }
    r.next = i;
    return r;
}

bool is_header(const RowScan& r)
{
    bool header = r.damage.isEmpty() && r.fields.size() == HEADER.size();
    for (std::size_t k = 0; header && k < HEADER.size(); ++k) header = r.fields[k] == QLatin1String(HEADER[k]);
    return header;
}

// Why a scanned row is not one the writer writes, or empty.
QString row_damage(const RowScan& r)
{
    if (!r.damage.isEmpty()) return r.damage;
    if (r.fields.size() != HEADER.size())
        return QStringLiteral("%1 fields where the log has %2").arg(r.fields.size()).arg(HEADER.size());
    if (r.fields[4] != u"yes" && r.fields[4] != u"no") return QStringLiteral("the result is neither yes nor no");
    if (!date_of(r.fields[0]).isValid()) return QStringLiteral("the time cannot be read");
    return {};
}

// Where a whole row starts inside a damaged one: a row cut off without its
// line end, and the next row written straight after it on the same line.
// Only a start from which a whole, undamaged row reads counts.
qsizetype row_inside(QByteArrayView data, qsizetype from, qsizetype to)
{
    for (qsizetype p = from + 1; p < to; ++p)
        if (starts_row(data, p) && row_damage(scan_row(data, p)).isEmpty()) return p;
    return -1;
}

qsizetype line_ends(QByteArrayView d)
{
    qsizetype count = 0;
    for (qsizetype k = 0; k < d.size(); ++k)
        if (d[k] == '\n' || (d[k] == '\r' && (k + 1 >= d.size() || d[k + 1] != '\n'))) ++count;
    return count;
}

}  // namespace

AuditLog parse_audit_log(QByteArrayView data)
{
    AuditLog log;
    const qsizetype n = data.size();
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype line = 1;
    while (i < n) {
        const qsizetype row_start = i;
        const qsizetype row_line = line;
        RowScan scan = scan_row(data, i);
        const bool blank = scan.damage.isEmpty() && !scan.quoted && scan.fields.size() == 1 && scan.fields[0].isEmpty();
        if (!blank && !is_header(scan)) scan.damage = row_damage(scan);
        if (!scan.damage.isEmpty()) {
            if (const qsizetype inside = row_inside(data, row_start, scan.end); inside >= 0) {
                // The damaged part ends where the whole row starts; that row
                // is read next, on the line the damaged part ends on.
                scan.end = inside;
                scan.next = inside;
                scan.lines = line_ends(data.sliced(row_start, inside - row_start));
            }
        }
        i = scan.next;
        line += scan.lines;
        std::vector<QString>& fields = scan.fields;

        if (blank || is_header(scan)) continue;  // a blank line, or the header of a log joined on

        AuditRow row;
        row.line = row_line;
        for (QString& f : fields) f = unguarded(std::move(f));
        if (!fields.empty()) {
            row.timestamp = fields[0];
            row.date = date_of(fields[0]);
        }
        if (scan.damage.isEmpty()) {
            row.name = std::move(fields[1]);
            row.dob = std::move(fields[2]);
            row.source = std::move(fields[3]);
            row.success = fields[4] == u"yes";
            row.error = std::move(fields[5]);
        } else {
            row.damage = scan.damage;
            qsizetype end = scan.end;  // a field left open at the end of the file ends in its line break
            while (end > row_start && (data[end - 1] == '\r' || data[end - 1] == '\n')) --end;
            row.raw = QString::fromUtf8(data.sliced(row_start, end - row_start));
            ++log.damaged;
        }
        log.rows.push_back(std::move(row));
    }
    return log;
}

AuditLog read_audit_log(const QString& file)
{
    QFile f(file);
    if (!f.exists()) {
        AuditLog log;
        log.missing = true;
        return log;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        AuditLog log;
        log.error = f.errorString();
        return log;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        AuditLog log;
        log.error = f.errorString();
        return log;
    }
    return parse_audit_log(data);
}

QString search_key(const QString& text)
{
    QString key = cloud_context::page::without_accents(text).toLower();
    key.removeIf([](QChar c) {
        switch (c.unicode()) {
        case u'\'': case u'\u2018': case u'\u2019': case u'`':  // apostrophes
        case u'-': case u'\u2010': case u'\u2011': case u'\u2013': case u'\u2014':  // hyphens and dashes
            return true;
        default: return false;
        }
    });
    return key;
}

std::vector<qsizetype> shown_rows(const std::vector<AuditRow>& rows, const AuditFilter& filter)
{
    // Each word of the search is found in the name or the date of birth:
    // "smith 1961" finds John Smith born in 1961, "odriscoll" Sean O'Driscoll.
    QStringList words;
    for (const QString& w : filter.text.split(u' ', Qt::SkipEmptyParts))
        if (const QString key = search_key(w); !key.isEmpty()) words.append(key);
    const auto found = [&](const AuditRow& r) {
        if (words.isEmpty()) return true;
        const QString name = search_key(r.name), dob = search_key(r.dob);
        for (const QString& w : words)
            if (!name.contains(w) && !dob.contains(w) && !r.dob.contains(w)) return false;
        return true;
    };
    std::vector<qsizetype> shown;
    shown.reserve(rows.size());
    for (qsizetype k = static_cast<qsizetype>(rows.size()) - 1; k >= 0; --k) {
        const AuditRow& r = rows[static_cast<std::size_t>(k)];
        // A damaged line is shown whatever is asked for: neither its result,
        // its date nor its name can be trusted to be read from it.
        if (!r.damaged()) {
            if (filter.failed_or_doubtful && !r.failed_or_doubtful()) continue;
            if (filter.from.isValid() && r.date < filter.from) continue;
            if (filter.to.isValid() && r.date > filter.to) continue;
            if (!found(r)) continue;
        }
        shown.push_back(k);
    }
    return shown;
}

std::string audit_csv(const std::vector<const AuditRow*>& rows)
{
    std::string out;
    const auto put_row = [&out](std::initializer_list<std::string> fields) {
        bool first = true;
        for (const std::string& f : fields) {
            if (!first) out += ',';
            out += csv_field(f);
            first = false;
        }
        out += "\r\n";
    };
    put_row({HEADER[0], HEADER[1], HEADER[2], HEADER[3], HEADER[4], HEADER[5]});
    for (const AuditRow* r : rows) {
        if (r->damaged())
            put_row({r->date.isValid() ? r->timestamp.toStdString() : std::string(), {}, {}, {}, {},
                     QStringLiteral("damaged line %1 of the audit log (%2): %3").arg(r->line).arg(r->damage, r->raw).toStdString()});
        else
            put_row({r->timestamp.toStdString(), r->name.toStdString(), r->dob.toStdString(), r->source.toStdString(),
                     r->success ? "yes" : "no", r->error.toStdString()});
    }
    return out;
}

}  // namespace kestrova::app
