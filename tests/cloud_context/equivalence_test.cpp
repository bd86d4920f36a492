// The recogniser replaces three patterns whose backtracking cost grows with
// the square of a blank run by scanners of linear cost. These tests hold the
// scanners to exactly the matches of the original patterns.
#include "cloud_context/first_rules.h"
#include "cloud_context/dates.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/text.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova::cloud_context;

namespace {

// Blanks and colons are listed more than once to make them likelier, since the patterns turn on
// them. Ready-made pieces such as "- DOB:" give enough real matches, and the accented letter, the
// no-break space and the character outside the BMP test classes and offsets counted in UTF-16
// units.
const char* const ALPHABET[] = {"a", "B", "z", " ", " ", "  ", "\t", ":", ":", "-", "|", ";", "\xE2\x80\xA2", ".", "'",
                                "/", "_", "\n", "\r", ",", "1", "D", "O", "b", "dob", "DOB", "\xC2\xA0", "\xC3\xA9",
                                "\xF0\x9F\x98\x80", "- DOB:", "Name", "patient"};

// The generator is taken by reference so that each call moves it on. Its fixed seed in each test
// makes a failing round repeatable with the same standard library. One piece can be several
// characters, so pieces is not the length.
QString random_text(std::mt19937& rng, int pieces)
{
    std::uniform_int_distribution<std::size_t> pick(0, std::size(ALPHABET) - 1);
    QString s;
    for (int i = 0; i < pieces; ++i) s += QString::fromUtf8(ALPHABET[pick(rng)]);
    return s;
}

TEST(Equivalence, LabelTokensMatchThePattern)
{
    // A label may start at the line start, after two blanks, or after a bar, semicolon, bullet or
    // tab, and is 1 to 29 characters long. The lazy repeat keeps trailing blanks out of the
    // captured label.
    const auto re = unicode_re(R"((?:^|(?<=\s\s)|(?<=[|;\x{2022}\t]))\s*([A-Za-z][A-Za-z .'/_-]{0,28}?)\s*:\s*)");
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        QString line = random_text(rng, 1 + round % 40);
        // The scanner is given single lines, so line breaks are taken out of the random text
        // first.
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
    // Here the label needs at least two characters, where the token pattern accepts one, and the
    // match is tied to both ends of the line.
    const auto re = unicode_re(R"(^\s*([A-Za-z][A-Za-z .'/_-]{1,28}?)\s*:\s*(.*)$)");
    std::mt19937 rng(11);
    for (int round = 0; round < 4000; ++round) {
        QString line = random_text(rng, 1 + round % 30);
        line.remove(u'\n').remove(u'\r');
        const auto m = re.match(line);
        const auto got = match_label_line(line);
        // Both sides must agree on whether there is a match before the captures are compared; if
        // neither has one, the round is done.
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
        // Line breaks stay in this text because the pattern itself forbids them inside a name.
        const QString text = random_text(rng, 1 + round % 80);
        QStringList expected;
        auto it = re.globalMatch(text);
        while (it.hasNext()) expected.append(it.next().captured(1));
        ASSERT_EQ(dob_dash_names(text), expected) << text.toStdString();
    }
}

TEST(Equivalence, DateScannerMatchesTheDatePatterns)
{
    // Texts built from date-like pieces: digit runs of 1..5 (with digits of
    // other scripts, one outside the BMP), every separator, month names long
    // and short, and letters or "_" either side. Not here: U+001C..U+001F,
    // which the recogniser counts as white space as the page text's own
    // rules do, and the pattern engine does not.
    const char* const digits[] = {"1", "2", "0", "9", "\xD9\xA3", "\xF0\x9D\x9F\x8F"};
    const char* const seps[] = {"/", "-", ".", " ", "\xC2\xA0", "\t", "\n", ":", "x", "|"};
    // The month part takes 3 to 9 letters, so "ab" is one too short and "Septembers" one too long,
    // while "x", "_" and the accented letter test the word boundaries.
    const char* const words[] = {"Jan", "sept", "January", "September", "Septembers", "ab", "x", "_", "\xC3\xA9", ""};
    const QRegularExpression ymd = unicode_re(R"(\b(\d{4})[/\-.](\d{1,2})[/\-.](\d{1,2})\b)");
    const QRegularExpression dmy = unicode_re(R"(\b(\d{1,2})[/\-.](\d{1,2})[/\-.](\d{2,4})\b)");
    const QRegularExpression dmony = unicode_re(R"(\b(\d{1,2})[\s\-/.]([A-Za-z]{3,9})[\s\-/.](\d{4})\b)");
    const std::pair<const QRegularExpression*, DateShape> shapes[] = {
        {&ymd, DateShape::Ymd}, {&dmy, DateShape::Dmy}, {&dmony, DateShape::Dmony}};
    std::mt19937 rng(17);
    const auto one_of = [&](const auto& list) {
        return QString::fromUtf8(list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)]);
    };
    // Runs of 1 to 5 digits fall on both sides of the limits of one, two and four digits. About
    // one digit in four is drawn from the list that includes other scripts.
    const auto digit_run = [&] {
        QString run;
        for (int i = 0, n = std::uniform_int_distribution<int>(1, 5)(rng); i < n; ++i)
            run += rng() % 4 ? QString(QChar(char16_t(u'0' + rng() % 10))) : one_of(digits);
        return run;
    };
    for (int round = 0; round < 6000; ++round) {
        QString text = one_of(words);
        for (int i = 0, n = 1 + round % 4; i < n; ++i) {
            text += digit_run() + one_of(seps) + (rng() % 2 ? digit_run() : one_of(words)) + one_of(seps) +
                    digit_run();
            text += rng() % 2 ? one_of(seps) : one_of(words);
        }
        // Each text is scanned for all three shapes, so a shape must also leave alone what belongs
        // to another.
        for (const auto& [re, shape] : shapes) {
            std::vector<std::tuple<qsizetype, qsizetype, QString, QString, QString>> expected, got;
            auto it = re->globalMatch(text);
            while (it.hasNext()) {
                const auto m = it.next();
                expected.emplace_back(m.capturedStart(), m.capturedEnd(), m.captured(1), m.captured(2), m.captured(3));
            }
            for (const DateMatch& m : find_dates(text, shape))
                got.emplace_back(m.start, m.end, m.g1.toString(), m.g2.toString(), m.g3.toString());
            ASSERT_EQ(got, expected) << int(shape) << " " << text.toStdString();
        }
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
    // A bar cannot be part of a name, so the match starts after it and takes the shortest run
    // allowed, three characters, which here are all blanks.
    EXPECT_EQ(dob_dash_names("Ruth|" + blanks + "- DOB: 1"), QStringList{blanks.left(3)});
    // The identifier search must also get across a long blank run: with no value behind it the
    // answer is empty, and with a colon after the run the value is found.
    EXPECT_EQ(find_identifier("URN" + blanks + "!"), "");
    EXPECT_EQ(find_identifier("URN" + blanks + ":  A-778"), "A-778");
}

}  // namespace
