#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>

#include <string>

namespace {

struct Result {
    int exit_code;
    std::string out;
};

// The tool as a child process: its exit code and standard output.
Result run(const QStringList& args)
{
    QProcess tool;
    tool.start(INSPECT_BIN, args);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit) return {-1, {}};
    return {tool.exitCode(), tool.readAllStandardOutput().toStdString()};
}

TEST(KestrovaInspect, BannerOfASavedPage)
{
    const auto r = run({"--today", "2026-06-15", "banner", FIXTURES_DIR "/clinic_page.txt"});
    ASSERT_EQ(r.exit_code, 0);
    const auto j = nlohmann::json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 14u);
    EXPECT_EQ(j["name"], "Ruth Brannock");
    EXPECT_EQ(j["dob"], "04/09/1941");
    EXPECT_EQ(j["identifier"], "12345");
    EXPECT_EQ(j["source"], "banner:name-over-dob");
    EXPECT_DOUBLE_EQ(j["confidence"].get<double>(), 0.92);
    EXPECT_EQ(j["patient_open"], true);
    EXPECT_EQ(j["usable"], true);
    EXPECT_EQ(j["disputed"], false);
    // The program's own decision, as the popup shows it.
    EXPECT_EQ(j["band"], "blue");
    EXPECT_EQ(j["prefill"], true);
    EXPECT_TRUE(j["notes"].empty());
    ASSERT_FALSE(j["candidates"].empty());
    EXPECT_EQ(j["candidates"][0],
              (nlohmann::json{{"name", "Ruth Brannock"}, {"dob", "04/09/1941"}, {"source", "banner:name-over-dob"}}));
    // The next of kin is named on the page but never offered as the patient.
    for (const auto& c : j["candidates"]) EXPECT_NE(c["name"], "Anna Brannock");

    // The first rules stay selectable for comparison.
    const auto first = nlohmann::json::parse(
        run({"--today", "2026-06-15", "--rules", "as-written", "banner", FIXTURES_DIR "/clinic_page.txt"}).out);
    EXPECT_EQ(first["source"], "banner:name+dob-adjacent");
    EXPECT_DOUBLE_EQ(first["confidence"].get<double>(), 0.94);
    EXPECT_EQ(run({"--rules", "lenient", "banner", FIXTURES_DIR "/clinic_page.txt"}).exit_code, 2);
}

TEST(KestrovaInspect, SmallCommandsAndUsageErrors)
{
    EXPECT_EQ(nlohmann::json::parse(run({"dob", "13 Sept 1937"}).out), (nlohmann::json{{"dob", "13/09/1937"}}));
    EXPECT_EQ(nlohmann::json::parse(run({"tidy", "BRANNOCK, Ruth"}).out),
              (nlohmann::json{{"name", "Ruth Brannock"}, {"person", true}}));
    EXPECT_EQ(nlohmann::json::parse(run({"title", ""}).out)["notes"], nlohmann::json::array({"no title"}));
    EXPECT_EQ(run({"nonsense"}).exit_code, 2);
    EXPECT_EQ(run({"--today", "2026-13-40", "dob", "x"}).exit_code, 2);
    EXPECT_EQ(run({"dob"}).exit_code, 2);
    EXPECT_EQ(run({"banner", "/nonexistent/file"}).exit_code, 2);
}

TEST(KestrovaInspect, ScreenAndSnapshotOnPreparedTexts)
{
    const QString page = FIXTURES_DIR "/clinic_page.txt";
    const struct {
        QStringList args;
        const char* name;
        const char* source;
        std::vector<std::string> notes;
    } cases[] = {
        {{"screen", "--title", "BRANNOCK, Ruth - Chrome", "--text-file", page}, "Ruth Brannock",
         "uia/banner:name-over-dob", {"confirmed by page title"}},
        {{"screen", "--title", "SMITH, John - Chrome", "--text-file", page}, "Ruth Brannock",
         "uia/banner:name-over-dob", {"DISPUTED: page title says 'John Smith'"}},
        {{"snapshot", "--text-file", page, "--age", "26", "--focused"}, "Ruth Brannock",
         "extension/banner:name-over-dob", {"snapshot is 26s old"}},
        {{"snapshot", "--text-file", page}, "Ruth Brannock", "extension/banner:name-over-dob",
         {"page was not the focused tab - check carefully"}},
    };
    for (const auto& c : cases) {
        const auto r = run(QStringList{"--today", "2026-06-15"} + c.args);
        ASSERT_EQ(r.exit_code, 0) << c.args.join(' ').toStdString();
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["name"], c.name) << c.args.join(' ').toStdString();
        EXPECT_EQ(j["source"], c.source) << c.args.join(' ').toStdString();
        EXPECT_EQ(j["notes"].get<std::vector<std::string>>(), c.notes) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(run({"snapshot"}).exit_code, 2);
    EXPECT_EQ(run({"snapshot", "--text-file", page, "--age", "soon"}).exit_code, 2);
}

}  // namespace
