// A page's lines and cells: where a line ends and where a cell is cut.
#include "cloud_context/page_lines.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context::page;

namespace {

// Flattens the segments of all lines into one list, so line boundaries are lost; a case compared
// through it should hold a single line.
QStringList cells(const QString& text)
{
    QStringList out;
    for (const Line& line : read_lines(text))
        for (const Segment& s : line.segs) out.append(s.text);
    return out;
}

TEST(PageLines, CellsAreCutAtTabsBarsDotsSpacedDashesAndDoubleBlanks)
{
    struct Case {
        const char* what;
        QString line;
        QStringList cells;
    };
    // The expected cells carry no blanks at their ends and none is empty: " || Ruth ||  " gives
    // just "Ruth". The emoji takes two UTF-16 units in a QString, so a cut position counted in
    // characters would fall one unit early, before "DOB".
    const Case cases[] = {
        {"a tab", "Ruth Brannock\tFemale", {"Ruth Brannock", "Female"}},
        {"bars, middle dots and bullets, with or without blanks", "Ruth|Female \u00B7 85y\u2022URN 12",
         {"Ruth", "Female", "85y", "URN 12"}},
        {"an en or em dash between blanks", "Ruth Brannock \u2013 Female \u2014 85y", {"Ruth Brannock", "Female", "85y"}},
        {"a dash inside a name is not a cut", "Mary\u2013Jane Smith-Jones Female", {"Mary\u2013Jane Smith-Jones Female"}},
        {"a dash with a blank on one side only", "Ruth \u2013Female", {"Ruth \u2013Female"}},
        {"one blank is not a cut, two are", "Ruth Brannock  Female", {"Ruth Brannock", "Female"}},
        {"no-break and wide blanks count", "Ruth\u00A0\u2003Female", {"Ruth", "Female"}},
        {"cuts at either end leave no empty cell", " || Ruth ||  ", {"Ruth"}},
        {"a tab then one blank", "Ruth\t Female", {"Ruth", "Female"}},
        {"a name and its birth date", "Ruth Brannock DOB 04/09/1941", {"Ruth Brannock", "DOB 04/09/1941"}},
        {"... after a character outside the first plane", "X\U0001F600 Smith DOB 04/09/1941",
         {"X\U0001F600 Smith", "DOB 04/09/1941"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so one failing row does not stop the rows after it.
        EXPECT_EQ(cells(c.line), c.cells);
    }
}

TEST(PageLines, LinesEndAtEveryKindOfLineBreak)
{
    const QString text = QStringLiteral("Ruth\r\nFemale\u2028URN 12\u000B85y\u0085Ward 4\n\n\n");
    QStringList lines;
    for (const Line& line : read_lines(text)) lines.append(line.text);
    EXPECT_EQ(lines, (QStringList{"Ruth", "Female", "URN 12", "85y", "Ward 4"}));
}

}  // namespace
