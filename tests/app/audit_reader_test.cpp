// The audit log read back for its window: what the writer writes, what older
// versions and hand edits left, and damaged lines, which are shown, never lost.
#include "app/audit_log.h"
#include "app/audit_reader.h"

#include "qt_print.h"
#include "recording_console.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova::app;

namespace {

const QByteArray HEADER = "timestamp,name,dob,source,success,error\r\n";

AuditFilter filter(const QString& text = {}, QDate from = {}, QDate to = {}, bool failed_or_doubtful = false)
{
    AuditFilter f;
    f.text = text;
    f.from = from;
    f.to = to;
    f.failed_or_doubtful = failed_or_doubtful;
    return f;
}

TEST(AuditReader, ReadsBackWhatTheWriterWrote)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    kestrova::test::RecordingConsole console;
    const QDateTime when(QDate(2026, 12, 1), QTime(9, 5, 7));
    audit_log(file, when, "BRANNOCK, Ruth", "04/09/1941", "cloud", true, {}, console);
    audit_log(file, when.addSecs(60), "=HYPERLINK(\"x\")", "", "manual-retry", false, "No paper\r\nLoad a roll", console);
    audit_log(file, when.addSecs(120), "Zo\xC3\xAB \"Zee\" O'Neil", "-", "cloud-reprint", true, {}, console);

    const AuditLog log = read_audit_log(file);
    ASSERT_EQ(log.rows.size(), 3u);
    EXPECT_EQ(log.damaged, 0);
    const AuditRow& a = log.rows[0];
    EXPECT_EQ(a.timestamp, "2026-12-01T09:05:07");
    EXPECT_EQ(a.date, QDate(2026, 12, 1));
    EXPECT_EQ(a.name, "BRANNOCK, Ruth");
    EXPECT_EQ(a.dob, "04/09/1941");
    EXPECT_TRUE(a.success);
    const AuditRow& b = log.rows[1];
    EXPECT_EQ(b.name, "=HYPERLINK(\"x\")");  // the spreadsheet guard comes off
    EXPECT_EQ(b.source, "manual-retry");
    EXPECT_FALSE(b.success);
    EXPECT_EQ(b.error, "No paper\r\nLoad a roll");
    EXPECT_EQ(b.line, 3);
    EXPECT_EQ(log.rows[2].name, QString::fromUtf8("Zo\xC3\xAB \"Zee\" O'Neil"));
    EXPECT_EQ(log.rows[2].dob, "-");
    EXPECT_EQ(log.rows[2].line, 5);  // after the row of two lines
}

TEST(AuditReader, AwkwardFilesTable)
{
    struct Case {
        const char* what;
        QByteArray data;
        QStringList names;   // each row's name, or "!" and the damage for a damaged row
        QList<qsizetype> lines;
    };
    const QByteArray ok = "2026-12-01T09:00:00,Ruth Brannock,04/09/1941,cloud,yes,\r\n";
    const Case cases[] = {
        {"an empty file", "", {}, {}},
        {"the header alone", HEADER, {}, {}},
        {"no header", ok, {"Ruth Brannock"}, {1}},
        {"a byte-order mark and line feeds alone, as an editor saves it",
         "\xEF\xBB\xBFtimestamp,name,dob,source,success,error\n2026-12-01T09:00:00,Ruth Brannock,,cloud,yes,\n",
         {"Ruth Brannock"}, {2}},
        {"an older version's unguarded formula", HEADER + "2026-12-01T09:00:00,=1+2,,cloud,no,x\r\n", {"=1+2"}, {2}},
        {"blank lines and a second header from two logs joined",
         HEADER + ok + "\r\n\r\n" + HEADER + ok, {"Ruth Brannock", "Ruth Brannock"}, {2, 6}},
        {"a row of five fields", HEADER + "2026-12-01T09:00:00,Ruth,cloud,yes,\r\n" + ok,
         {"!5 fields where the log has 6", "Ruth Brannock"}, {2, 3}},
        {"a row cut off inside a quoted field, then whole rows",
         HEADER + "2026-12-01T08:59:00,\"BRANNOCK, Ru\r\n" + ok + ok,
         {"!a quoted field is never closed", "Ruth Brannock", "Ruth Brannock"}, {2, 3, 4}},
        {"a quoted field left open at the end", HEADER + ok + "2026-12-01T09:01:00,\"BRANNOCK",
         {"Ruth Brannock", "!a quoted field is never closed"}, {2, 3}},
        {"text after a closing quote", HEADER + "2026-12-01T09:00:00,\"Ruth\"x,,cloud,yes,\r\n" + ok,
         {"!text after a closing quote", "Ruth Brannock"}, {2, 3}},
        {"a result that is neither yes nor no", HEADER + "2026-12-01T09:00:00,Ruth,,cloud,maybe,\r\n",
         {"!the result is neither yes nor no"}, {2}},
        {"a time that cannot be read", HEADER + "yesterday,Ruth,,cloud,yes,\r\n" + "2026-02-30T09:00:00,Ruth,,cloud,yes,\r\n",
         {"!the time cannot be read", "!the time cannot be read"}, {2, 3}},
        {"a line of one empty quoted field is no blank line", HEADER + "\"\"\r\n" + ok,
         {"!1 fields where the log has 6", "Ruth Brannock"}, {2, 3}},
        {"a lone CR ends a row", HEADER + "2026-12-01T09:00:00,Ruth,,cloud,yes,\r" + ok, {"Ruth", "Ruth Brannock"}, {2, 3}},
        // A crash or a full disk cut a row short; an older writer then put
        // the next print straight after it, on the same line.
        {"a row glued onto a cut-off one", HEADER + "2026-12-01T08:59:00,Ruth Bran" + ok + ok,
         {"!7 fields where the log has 6", "Ruth Brannock", "Ruth Brannock"}, {2, 2, 3}},
        {"a row glued onto one cut off inside a quoted field", HEADER + "2026-12-01T08:59:00,\"BRANNOCK, Ru" + ok,
         {"!a quoted field is never closed", "Ruth Brannock"}, {2, 2}},
        {"a row glued after a closing quote", HEADER + "2026-12-01T08:59:00,\"BRANNOCK, Ruth\"" + ok + ok,
         {"!text after a closing quote", "Ruth Brannock", "Ruth Brannock"}, {2, 2, 3}},
        {"a row glued onto a cut-off one of several lines",
         HEADER + "2026-12-01T08:59:00,Ruth,,cloud,no,\"No paper\r\nLoad" + ok,
         {"!a quoted field is never closed", "Ruth Brannock"}, {2, 3}},
        {"a time inside a damaged line that starts no whole row", HEADER + "2026-12-01T08:59:00,x2026-12-01T09:00:00,y\r\n" + ok,
         {"!3 fields where the log has 6", "Ruth Brannock"}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AuditLog log = parse_audit_log(c.data);
        QStringList names;
        QList<qsizetype> lines;
        qsizetype damaged = 0;
        for (const AuditRow& r : log.rows) {
            names.append(r.damaged() ? "!" + r.damage : r.name);
            lines.append(r.line);
            if (r.damaged()) {
                ++damaged;
                EXPECT_FALSE(r.raw.isEmpty());
                if (!QString(c.what).contains("several lines")) {
                    EXPECT_FALSE(r.raw.contains(u'\n'));
                }
            }
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(log.damaged, damaged);
    }
}

TEST(AuditReader, MissingAndUnreadableFilesAreTold)
{
    QTemporaryDir dir;
    EXPECT_TRUE(read_audit_log(dir.filePath("audit_log.csv")).missing);
    const AuditLog folder = read_audit_log(dir.path());  // a folder where the file should be
    EXPECT_FALSE(folder.missing);
    EXPECT_FALSE(folder.error.isEmpty());
}

TEST(AuditReader, FiltersShowNewestFirstAndKeepDamagedRowsInSight)
{
    const AuditLog log = parse_audit_log(HEADER +
                                         "2026-11-30T10:00:00,John Smith,04/07/1961,cloud,yes,\r\n"
                                         "2026-12-01T10:00:00,Jane Citizen,01/02/1970,cloud,no,No paper\r\n"
                                         "2026-12-02T10:00:00,John Smithers,04/07/1990,cloud-reprint,yes,\r\n"
                                         "garbled line\r\n"
                                         "2026-12-02T11:00:00,Se\xC3\xA1n O'Driscoll-Ng,,cloud,yes,"
                                         "\"Sent, but the printer reports no paper: check the label\"\r\n"
                                         "2026-12-03T10:00:00,Ann Lee,,cloud,no,Lid open\r\n");
    const auto names = [&](const AuditFilter& f) {
        QStringList out;
        for (qsizetype k : shown_rows(log.rows, f)) {
            const AuditRow& r = log.rows[static_cast<std::size_t>(k)];
            out.append(r.damaged() ? QStringLiteral("damaged") : r.name);
        }
        return out;
    };
    const QString sean = QString::fromUtf8("Se\xC3\xA1n O'Driscoll-Ng");
    struct Case {
        const char* what;
        AuditFilter filter;
        QStringList shown;
    };
    const Case cases[] = {
        {"everything, newest first", filter(), {"Ann Lee", sean, "damaged", "John Smithers", "Jane Citizen", "John Smith"}},
        {"a name in any case, damaged lines still shown", filter("SMITH"), {"damaged", "John Smithers", "John Smith"}},
        {"words found in the name and the date of birth", filter("smith 1961"), {"damaged", "John Smith"}},
        {"a date of birth", filter("01/02/1970"), {"damaged", "Jane Citizen"}},
        {"without the apostrophe", filter("odriscoll"), {sean, "damaged"}},
        {"with the apostrophe", filter("o'driscoll"), {sean, "damaged"}},
        {"with a curly apostrophe", filter(QString::fromUtf8("O\xE2\x80\x99" "Driscoll")), {sean, "damaged"}},
        {"without the hyphen and the accent", filter("driscollng sean"), {sean, "damaged"}},
        {"failed, or sent while the printer reported a problem", filter({}, {}, {}, true),
         {"Ann Lee", sean, "damaged", "Jane Citizen"}},
        {"a date range, both ends included", filter({}, QDate(2026, 12, 1), QDate(2026, 12, 2)),
         {sean, "damaged", "John Smithers", "Jane Citizen"}},
        {"an open end", filter({}, QDate(2026, 12, 2)), {"Ann Lee", sean, "damaged", "John Smithers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(c.filter), c.shown);
    }
}

TEST(AuditReader, ARowWrittenAfterACutOffOneIsFoundByName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    kestrova::test::RecordingConsole console;
    const QDateTime when(QDate(2026, 12, 1), QTime(9, 0));
    audit_log(file, when, "Ruth Brannock", "04/09/1941", "cloud", true, {}, console);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("2026-12-01T09:01:00,\"CITIZEN, Ja");  // the next row's write stopped here
    }
    audit_log(file, when.addSecs(120), "Hemi Kingi", "02/03/1950", "cloud", true, {}, console);
    const AuditLog log = read_audit_log(file);
    ASSERT_EQ(log.rows.size(), 3u);
    EXPECT_EQ(log.damaged, 1);
    EXPECT_TRUE(log.rows[1].damaged());
    EXPECT_EQ(log.rows[1].raw, "2026-12-01T09:01:00,\"CITIZEN, Ja");
    EXPECT_EQ(log.rows[2].name, "Hemi Kingi");
    EXPECT_EQ(log.rows[2].line, 4);  // on a line of its own
    EXPECT_EQ(shown_rows(log.rows, filter("kingi")), (std::vector<qsizetype>{2, 1}));
}

TEST(AuditReader, ExportKeepsTheColumnsTheGuardAndTheDamage)
{
    const AuditLog log = parse_audit_log(HEADER +
                                         "2026-12-01T10:00:00,'=cmd,\"01/02/1970\",cloud,no,\"No paper, load a roll\"\r\n"
                                         "2026-12-02T10:00:00,\"cut off\r\n");
    std::vector<const AuditRow*> rows;
    for (const AuditRow& r : log.rows) rows.push_back(&r);
    EXPECT_EQ(audit_csv(rows), HEADER.toStdString() +
                                   "2026-12-01T10:00:00,'=cmd,01/02/1970,cloud,no,\"No paper, load a roll\"\r\n"
                                   "2026-12-02T10:00:00,,,,,\"damaged line 3 of the audit log (a quoted field is never "
                                   "closed): 2026-12-02T10:00:00,\"\"cut off\"\r\n");
    // What is exported reads back as the same rows.
    const AuditLog again = parse_audit_log(QByteArray::fromStdString(audit_csv(rows)));
    ASSERT_EQ(again.rows.size(), 2u);
    EXPECT_EQ(again.rows[0].name, "=cmd");
    EXPECT_EQ(again.rows[0].error, "No paper, load a roll");
}

}  // namespace
