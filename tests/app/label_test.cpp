#include "app/label.h"
#include "app/print_job.h"
#include "recording_console.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace kestrova::app {
void PrintTo(const LabelText& t, std::ostream* os)
{
    *os << "{\"" << t.text.toStdString() << "\", x=" << t.x << ", y=" << t.y << ", size=" << t.size << "}";
}
}  // namespace kestrova::app

using namespace kestrova;
using namespace kestrova::app;

namespace {

// A measure that makes each layout happen on purpose: the stamp and clinic
// cost 10 dots a character; a notes word 200 dots (so no two share a line);
// the whole name fits on one line up to `one_line` and each single word up
// to `one_word`; the DOB line always fits.
struct FakeMeasure {
    int one_line = 34;
    int one_word = 30;
    double operator()(const QString& text, int size) const
    {
        if (text.isEmpty()) return 0;
        if (size == 13) return 10.0 * text.size();
        if (size == 16) return 200.0 * text.split(u' ', Qt::SkipEmptyParts).size();
        if (text.startsWith("DOB: ")) return 0;
        const bool whole = text.contains(u' ');
        return size > (whole ? one_line : one_word) ? 1000 : 0;
    }
};

const QString STAMP = "05/03/25 08:41 v19.3";  // 20 characters: 200 dots
const QDateTime STAMP_TIME(QDate(2025, 3, 5), QTime(8, 41));

std::vector<int> tops(const LabelLayout& l, int size)
{
    std::vector<int> ys;
    for (const auto& t : l.texts)
        if (t.size == size && t.y > 4 && !t.text.startsWith("DOB: ")) ys.push_back(t.y);
    return ys;
}

TEST(LabelLayout, BlockPositionsForEveryNameLayout)
{
    const LabelInput input{"Alexandra Montgomery", "03/04/1957", 50, 30, "", "one two three"};
    const struct {
        int one_line, one_word, size;
        std::vector<int> name_tops;
        int dob;
        std::vector<int> notes;
    } rows[] = {
        {34, 0, 34, {19}, 57, {81, 98}},          {32, 0, 32, {19}, 55, {79, 96}},
        {30, 0, 30, {19}, 53, {77, 94}},          {0, 30, 30, {19, 50}, 84, {108}},
        {0, 28, 28, {19, 48}, 80, {104}},         {0, 26, 26, {19, 46}, 76, {100}},
        {0, 24, 24, {19, 44}, 72, {96}},          {0, 22, 22, {19, 42}, 68, {92, 109}},
        {0, 20, 20, {19, 40}, 64, {88, 105}},     {0, 18, 18, {19, 38}, 60, {84, 101}},
    };
    for (const auto& r : rows) {
        const LabelLayout l = layout_label(input, STAMP, FakeMeasure{r.one_line, r.one_word});
        EXPECT_EQ(l.name_size, r.size);
        EXPECT_EQ(tops(l, r.size), r.name_tops) << r.size;
        EXPECT_EQ(l.dob_y, r.dob) << r.size;
        EXPECT_EQ(tops(l, 16), r.notes) << r.size;
        // Three notes lines never all fit: the last one printed ends in "...".
        EXPECT_TRUE(l.texts.back().text.endsWith("...")) << r.size;
    }
}

TEST(LabelLayout, SizesAndTopLine)
{
    const struct {
        int w_mm, h_mm, width, height;
        QString clinic, shown;
        double stamp_x;
    } cases[] = {
        {50, 30, 384, 240, "Kestrovanian  Clinic", "Kestrovanian...", 168},  // cut after blanks: blanks stripped
        {60, 40, 384, 320, "Short ", "Short ", 168},                        // fits: drawn unchanged
        {40, 30, 320, 240, "", "", 104},
        {20, 30, 160, 240, "Clinic", "Cli...", 64},  // the stamp's time and version give way to stay inside
    };
    for (const auto& c : cases) {
        const LabelLayout l = layout_label({"A B", "1", c.w_mm, c.h_mm, c.clinic, ""}, STAMP, FakeMeasure{});
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.texts[0], (LabelText{c.w_mm == 20 ? STAMP.left(8) : STAMP, c.stamp_x, 4, 13}));
        if (c.clinic.isEmpty()) {
            EXPECT_NE(l.texts[1].size, 13);
        } else {
            EXPECT_EQ(l.texts[1], (LabelText{c.shown, 16, 4, 13})) << c.clinic.toStdString();
        }
    }
}

TEST(LabelLayout, SizesThePrinterCannotTakeAreRefused)
{
    // 0 once printed an empty job as "Printed"; 99999 mm froze the program
    // and wrapped the job's row count.
    const std::pair<int, int> bad[] = {{-1, 30}, {50, -5}, {0, 30}, {50, 0}, {9, 30}, {81, 30}, {50, 201}, {50, 99999}};
    for (const auto& [w, h] : bad) {
        try {
            layout_label({"A", "", w, h, "", ""}, STAMP, FakeMeasure{});
            ADD_FAILURE() << w << " x " << h << " was accepted";
        } catch (const LabelError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()),
                      QStringLiteral("A label of %1 x %2 mm cannot be printed: the tape width must be 10 to 80 mm and "
                                     "the height 10 to 200 mm.").arg(w).arg(h));
        }
    }
    for (const auto& [w, h] : {std::pair{10, 10}, {80, 200}, {62, 30}}) EXPECT_NO_THROW(layout_label({"A", "", w, h, "", ""}, STAMP, FakeMeasure{}));
}

TEST(LabelLayout, NameForms)
{
    const auto texts_of = [](const LabelLayout& l, int size) {
        QStringList out;
        for (const auto& t : l.texts)
            if (t.size == size && t.y > 4) out.append(t.text);
        return out;
    };
    // One line keeps inner double blanks; upper case is full (ß becomes SS).
    LabelLayout l = layout_label({"  zoë  straße ", "", 50, 30, "", ""}, STAMP, FakeMeasure{});
    EXPECT_EQ(texts_of(l, 34), QStringList{"ZOË  STRASSE"});
    // Two lines join words by single blanks and prefer the last word alone.
    const Measure two_words_at_26 = [](const QString& t, int size) -> double {
        if (size == 13 || t.startsWith("DOB: ")) return 0;
        return size <= 26 && t.count(u' ') <= 1 ? 0 : 1000;
    };
    l = layout_label({"ann  marie  smith", "", 50, 30, "", ""}, STAMP, two_words_at_26);
    EXPECT_EQ(texts_of(l, 26), (QStringList{"ANN MARIE", "SMITH"}));
    // A word that never fits: halving at 18, cut to nothing, line 2 empty.
    l = layout_label({"Wolfeschlegelsteinhausen", "", 50, 30, "", ""}, STAMP, FakeMeasure{0, 0});
    EXPECT_EQ(l.dob_y, 60);
    EXPECT_EQ(texts_of(l, 18), QStringList{});
    // Empty name: blank block, DOB at 57, and "DOB: " printed alone.
    l = layout_label({"", "", 50, 30, "", "   "}, STAMP, FakeMeasure{});
    EXPECT_EQ(l.dob_y, 57);
    EXPECT_EQ(l.texts.back(), (LabelText{"DOB: ", 16, 57, 22}));  // blank notes print nothing
}

TEST(LabelLayout, HalvingCutsEachLineByItself)
{
    // Widths by length: at 18 a line fits up to 5 characters.
    const Measure measure = [](const QString& t, int size) -> double {
        if (size == 13 || size == 16 || t.startsWith("DOB: ")) return 0;
        return t.size() <= (size == 18 ? 5 : 0) ? 0 : 1000;
    };
    const LabelLayout l = layout_label({"abcdefgh ijklmnop qrstuvw", "", 50, 30, "", ""}, STAMP, measure);
    QStringList lines;
    for (const auto& t : l.texts)
        if (t.size == 18) lines.append(t.text);
    EXPECT_EQ(lines, (QStringList{"ABCDE", "IJKLM"}));  // h = 1: "ABCDEFGH" | "IJKLMNOP QRSTUVW"
}

TEST(LabelImage, RendersOneBitInkOnWhite)
{
    QTemporaryDir dir;
    const QString grey = dir.filePath("last_label.png");
    const LabelInput worked{" Alexandra Montgomery-Smythe ", "03/04/1957", 50, 30, "Harbourside Family Practice",
                            "Fasting bloods - collect before 10am please"};
    const QImage img =
        generate_label_image(worked, QDateTime(QDate(2025, 3, 5), QTime(8, 41)), grey);
    ASSERT_EQ(img.size(), QSize(384, 240));
    EXPECT_EQ(img.format(), QImage::Format_Mono);
    int ink = 0, lowest = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == Qt::black) {
                ++ink;
                lowest = y;
            }
    EXPECT_GT(ink, 2000);
    EXPECT_LE(lowest, 130);  // nothing below the notes' safe bottom (descenders aside)
    const QImage copy(grey);
    EXPECT_EQ(copy.size(), img.size());
    EXPECT_TRUE(copy.isGrayscale());

    QDir().mkpath(LABEL_OUT_DIR);
    img.save(QString(LABEL_OUT_DIR) + "/worked-example.png");
    generate_label_image({"Ng", "", 20, 30, "Harbourside Family Practice", ""}, STAMP_TIME)
        .save(QString(LABEL_OUT_DIR) + "/narrow-20mm.png");
    generate_label_image({"Maria del Carmen Fernández-Villanueva O'Sullivan", "01/01/1950", 50, 30, "", "Urgent"}, STAMP_TIME)
        .save(QString(LABEL_OUT_DIR) + "/long-name.png");

    // A grey copy that cannot be written is ignored.
    EXPECT_NO_THROW(generate_label_image(worked, STAMP_TIME, "/nonexistent-dir/last_label.png"));
}

// Every line inside the label, at every bound of the allowed sizes: no ink
// within two dots of an edge (a text that ran over an edge would ink it).
// What cannot fit is refused with the reason, never printed half off the
// tape: 80 x 12 mm once printed the notes line onto the bottom edge, and a
// 20 mm label its stamp off the left edge.
TEST(LabelImage, EveryLineStaysInsideTheLabelAtTheSizeBounds)
{
    const QString long_name = "Maria del Carmen Fernandez-Villanueva";
    const QString notes = "Fasting bloods - collect before 10am please";
    const struct {
        int w, h;
        QString name, notes;
        const char* refused;  // the start of the refusal, or nullptr
        QString identifier = {};  // printed under the date of birth
    } cases[] = {
        {50, 30, long_name, notes, nullptr},
        {80, 12, "Jane Citizen", "", nullptr},
        {80, 12, long_name, "", nullptr},
        {80, 12, "Jane Citizen", notes, "The notes do not fit on a 80 x 12 mm label"},
        {80, 10, "Jane Citizen", "", nullptr},
        {80, 10, long_name, "", "The name does not fit on a 80 x 10 mm label"},  // no room for two lines
        {80, 200, long_name, notes, nullptr},
        {20, 30, "Ng", "", nullptr},
        {20, 30, "Ng", "Haemoglobinopathy screen, Fernandez-Villanueva", nullptr},  // words wider than the label
        {30, 15, "Jane Citizen", "", nullptr},
        {10, 200, "Ng", "", "The date of birth does not fit on a 10 x 200 mm label"},
        {10, 10, "Ng", "", "The date of birth does not fit on a 10 x 10 mm label"},
        // With the identifier on its own line under the date.
        {50, 30, long_name, notes, nullptr, "NHI ZSF3390"},
        {50, 30, "Jane Citizen", "", nullptr, "Medicare No 2123 45678 1"},
        {80, 200, long_name, notes, nullptr, "URN 123456"},
        {80, 12, "Jane Citizen", "", nullptr, "NHI ZSF3390"},
        {80, 12, long_name, "", "The name does not fit on a 80 x 12 mm label", "NHI ZSF3390"},
        {80, 10, "Jane Citizen", "", "The name does not fit on a 80 x 10 mm label", "NHI ZSF3390"},
        {20, 30, "Ng", "", "The identifier does not fit on a 20 x 30 mm label", "Medicare No 2123 45678 1"},
        {30, 15, "Jane Citizen", "", nullptr, "NHI ZSF3390"},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.name.toStdString();
        SCOPED_TRACE(what);
        QImage img;
        try {
            img = generate_label_image(
                {c.name, "04/07/1961", c.w, c.h, "Harbourside Family Practice", c.notes, c.identifier}, STAMP_TIME);
        } catch (const LabelError& e) {
            ASSERT_TRUE(c.refused) << e.what();
            EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(c.refused)) << e.what();
            continue;
        }
        ASSERT_FALSE(c.refused) << "printed";
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (img.pixelColor(x, y) != Qt::black) continue;
                ++ink;
                const bool near_edge = x < 2 || y < 2 || x >= img.width() - 2 || y >= img.height() - 2;
                ASSERT_FALSE(near_edge) << "ink at " << x << "," << y;
            }
        EXPECT_GT(ink, 200);
        QDir().mkpath(LABEL_OUT_DIR);
        img.save(QString(LABEL_OUT_DIR) + QStringLiteral("/bounds-%1x%2-%3%4.png")
                                              .arg(c.w)
                                              .arg(c.h)
                                              .arg(c.name.size())
                                              .arg(c.identifier.isEmpty() ? QString() : QStringLiteral("-id")));
    }
}

}  // namespace

namespace {

struct PinnedNow final : Clock {
    QDateTime local_now() const override { return QDateTime(QDate(2026, 12, 15), QTime(9, 5)); }
};

// Today's labels stay as they were unless the clinic asked for the identifier.
TEST(LabelPrinter, TheIdentifierPrintsOnlyWhenTheSettingIsOn)
{
    const PinnedNow clock;
    kestrova::test::RecordingConsole console;
    const struct {
        const char* what;
        Settings::value_type setting;  // null: no such key
        bool printed;
    } cases[] = {
        {"no such key", nullptr, false}, {"off", false, false}, {"on", true, true},
        {"written as text", "yes", true}, {"a number other than 1", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings = default_settings();
        if (!c.setting.is_null()) settings[keys::PRINT_IDENTIFIER] = c.setting;
        const LabelPrinter printer(settings, ProgramFiles::in_directory("/nonexistent"), clock, {}, console);
        const QImage without = printer.preview("Jane Citizen", "04/07/1961", "");
        const QImage with = printer.preview("Jane Citizen", "04/07/1961", "", "NHI ZSF3390");
        EXPECT_EQ(with != without, c.printed);
    }
}

}  // namespace
