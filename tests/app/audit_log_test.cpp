#include "app/audit_log.h"

#include "csv_reader.h"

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

const QDateTime WHEN(QDate(2024, 3, 5), QTime(14, 7, 9));
const std::string HEADER = "timestamp,name,dob,source,success,error\r\n";

TEST(CsvField, QuotingTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Ruth Brannock", "Ruth Brannock"},
        {"", ""},
        {"BRANNOCK, Ruth", "\"BRANNOCK, Ruth\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"semi;colon 'quote'", "semi;colon 'quote'"},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},
        // What a spreadsheet would run as a formula keeps a leading quote.
        {"=1+2", "'=1+2"},
        {"+61 400", "'+61 400"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rCR", "\"'\rCR\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"Anne-Marie", "Anne-Marie"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_field(in), out) << in;
}

TEST(AuditLog, FirstCallWritesHeaderThenRowsAppendWithCrLf)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    audit_log(file, WHEN, "Ruth Brannock", "04/09/1941", "cloud", true);
    EXPECT_EQ(read_all(file), HEADER + "2024-03-05T14:07:09,Ruth Brannock,04/09/1941,cloud,yes,\r\n");
    audit_log(file, WHEN.addSecs(1), "BRANNOCK, Ruth", "", "cloud", false, "No printer answered\r\non COM3");
    EXPECT_EQ(read_all(file), HEADER + "2024-03-05T14:07:09,Ruth Brannock,04/09/1941,cloud,yes,\r\n" +
                                  "2024-03-05T14:07:10,\"BRANNOCK, Ruth\",,cloud,no,\"No printer answered\r\non COM3\"\r\n");
}

TEST(AuditLog, FormulasFromWebPagesReadBackAsText)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    audit_log(file, WHEN, "=HYPERLINK(\"http://evil\",\"Ruth\")", "@04/09/1941", "cloud", false, "-1+1");
    const auto rows = kestrova::test::read_csv(read_all(file));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].size(), 6u);
    EXPECT_EQ(rows[1][1], "'=HYPERLINK(\"http://evil\",\"Ruth\")");
    EXPECT_EQ(rows[1][2], "'@04/09/1941");
    EXPECT_EQ(rows[1][5], "'-1+1");
    for (const auto& row : rows)
        for (const auto& field : row)
            EXPECT_TRUE(field.empty() || std::string("=+-@\t\r").find(field.front()) == std::string::npos) << field;
}

TEST(AuditLog, ExistingEmptyFileGetsNoHeader)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    audit_log(file, WHEN, "Ruth Brannock", "", "cloud", true);
    EXPECT_EQ(read_all(file), "2024-03-05T14:07:09,Ruth Brannock,,cloud,yes,\r\n");
}

TEST(AuditLog, NoByteOrderMarkAndUtf8Kept)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    audit_log(file, WHEN, "Zo\xC3\xAB Brannock", "", "cloud", true);
    const std::string text = read_all(file);
    EXPECT_EQ(text.rfind("timestamp", 0), 0u);
    EXPECT_NE(text.find("Zo\xC3\xAB Brannock"), std::string::npos);
}

TEST(AuditLog, UnwritableFileIsReportedNotThrown)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("audit_log.csv");
    ASSERT_TRUE(QDir(dir.path()).mkdir("audit_log.csv"));  // a directory in its place
    kestrova::test::RecordingConsole console;
    audit_log(file, WHEN, "Ruth Brannock", "", "cloud", true, {}, console);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].rfind("Could not write audit log: ", 0), 0u) << console.text();
}

}  // namespace
