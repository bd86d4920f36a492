// The recogniser replaces three patterns whose backtracking cost grows with
// the square of a blank run by scanners of linear cost. These tests hold the
// scanners to exactly the matches of the original patterns.
#include "cloud_context/banner.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/text.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova::context;

namespace {

const char* const ALPHABET[] = {"a", "B", "z", " ", " ", "  ", "\t", ":", ":", "-", "|", ";", "\xE2\x80\xA2", ".", "'",
                                "/", "_", "\n", "\r", ",", "1", "D", "O", "b", "dob", "DOB", "\xC2\xA0", "\xC3\xA9",
                                "\xF0\x9F\x98\x80", "- DOB:", "Name", "patient"};

QString random_text(std::mt19937& rng, int pieces)
{
    std::uniform_int_distribution<std::size_t> pick(0, std::size(ALPHABET) - 1);
    QString s;
    for (int i = 0; i < pieces; ++i) s += QString::fromUtf8(ALPHABET[pick(rng)]);
    return s;
}

TEST(Equivalence, LabelTokensMatchThePattern)
{
    const auto re = unicode_re(R"((?:^|(?<=\s\s)|(?<=[|;\x{2022}\t]))\s*([A-Za-z][A-Za-z .'/_-]{0,28}?)\s*:\s*)");
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        QString line = random_text(rng, 1 + round % 40);
        line.remove(u'\n').remove(u'\r');
        std::vector<std::tuple<qsizetype, qsizetype, QString>> expected;
        auto it = re.globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            expected.emplace_back(m.capturedStart(), m.capturedEnd(), m.captured(1));
        }
        std::vector<std::tuple<qsizetype, qsizetype, QString>> got;
        for (const auto& t : find_label_tokens(line)) got.emplace_back(t.start, t.end, t.label);
        ASSERT_EQ(got, expected) << line.toStdString();
    }
}

TEST(Equivalence, LabelLineMatchesThePattern)
{
    const auto re = unicode_re(R"(^\s*([A-Za-z][A-Za-z .'/_-]{1,28}?)\s*:\s*(.*)$)");
    std::mt19937 rng(11);
    for (int round = 0; round < 4000; ++round) {
        QString line = random_text(rng, 1 + round % 30);
        line.remove(u'\n').remove(u'\r');
        const auto m = re.match(line);
        const auto got = match_label_line(line);
        ASSERT_EQ(got.has_value(), m.hasMatch()) << line.toStdString();
        if (!got) continue;
        EXPECT_EQ(got->first, m.captured(1)) << line.toStdString();
        EXPECT_EQ(got->second, m.captured(2)) << line.toStdString();
    }
}

TEST(Equivalence, DobDashNamesMatchThePattern)
{
    const auto re = unicode_re(R"(([^|\n\r]{3,60}?)\s*[\-|]\s*DOB\s*[:\-])", QRegularExpression::CaseInsensitiveOption);
    std::mt19937 rng(13);
    for (int round = 0; round < 4000; ++round) {
        const QString text = random_text(rng, 1 + round % 80);
        QStringList expected;
        auto it = re.globalMatch(text);
        while (it.hasNext()) expected.append(it.next().captured(1));
        ASSERT_EQ(dob_dash_names(text), expected) << text.toStdString();
    }
}

TEST(Equivalence, LongBlankRunsStayLinear)
{
    // Same answers as the patterns on the inputs that used to take seconds.
    const QString blanks(8000, u' ');
    EXPECT_TRUE(find_label_tokens("A" + blanks + "x").empty());
    EXPECT_EQ(find_label_tokens("x" + blanks + "Name: y").size(), 1u);
    EXPECT_TRUE(dob_dash_names("Ruth" + blanks + "x").isEmpty());
    EXPECT_EQ(dob_dash_names("Ruth Brannock" + blanks + "- DOB: 1"), QStringList{"Ruth Brannock"});
    EXPECT_EQ(dob_dash_names("Ruth|" + blanks + "- DOB: 1"), QStringList{blanks.left(3)});
    EXPECT_EQ(find_identifier("URN" + blanks + "!"), "");
    EXPECT_EQ(find_identifier("URN" + blanks + ":  A-778"), "A-778");
}

}  // namespace
