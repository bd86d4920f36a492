// Every generator and every mark against its own examples: the lines it must
// take (with the person and birth date a generator must find, or what a mark
// must mark) and the lines it must not. A rule that starts taking what it must
// not, or stops taking what it must, fails here with its name and the example.
#include "cloud_context/evidence/generators.h"
#include "cloud_context/evidence/page.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>

#include <set>
#include <string>

using namespace kestrova::cloud_context;
using namespace kestrova::cloud_context::evidence;

namespace {

const FixedToday TODAY(QDate(2026, 6, 15));

QString found_text(const std::vector<Found>& found)
{
    QStringList out;
    for (const Found& f : found) out.append(f.name + u' ' + (f.dob.isEmpty() ? QStringLiteral("(no DOB)") : f.dob));
    return out.isEmpty() ? QStringLiteral("no one") : out.join(QStringLiteral(", "));
}

TEST(Generators, EachTakesWhatItMustAndNothingItMustNot)
{
    for (const Generator* g : generators()) {
        for (const Example& e : g->examples) {
            const std::vector<Found> found = generate_alone(*g, QString::fromUtf8(e.text), TODAY);
            const std::string row = std::string(g->name) + ": " + e.text + " -> " + found_text(found).toStdString();
            if (!e.name) {
                EXPECT_TRUE(found.empty()) << row;
                continue;
            }
            const QString name = QString::fromUtf8(e.name), dob = QString::fromUtf8(e.dob);
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.name == name && f.dob == dob; }))
                << row;
        }
    }
}

TEST(Generators, EachHasItsNameAndBothKindsOfExample)
{
    // A rule without a must-not example has never been shown what it must leave alone.
    std::set<std::string> names;
    for (const Generator* g : generators()) {
        EXPECT_TRUE(names.insert(g->name).second) << "two generators named " << g->name;
        EXPECT_TRUE(std::any_of(g->examples.begin(), g->examples.end(), [](const Example& e) { return e.name; })) << g->name;
        EXPECT_TRUE(std::any_of(g->examples.begin(), g->examples.end(), [](const Example& e) { return !e.name; })) << g->name;
    }
}

TEST(Marks, EachMarksWhatItMustAndNothingItMustNot)
{
    std::set<std::string> names;
    for (const Mark& m : mark_rules()) {
        EXPECT_TRUE(names.insert(m.name).second) << "two marks named " << m.name;
        for (const MarkExample& e : m.examples) {
            // Each mark keeps to its own part of the page's marks: what it tells is its own.
            const Page page(QString::fromUtf8(e.text), TODAY);
            const QStringList marked = m.marked(page);
            const std::string row = std::string(m.name) + ": " + e.text + " -> " + marked.join(" | ").toStdString();
            if (e.marked)
                EXPECT_TRUE(marked.contains(QString::fromUtf8(e.marked))) << row;
            else
                EXPECT_TRUE(marked.isEmpty()) << row;
        }
        EXPECT_TRUE(std::any_of(m.examples.begin(), m.examples.end(), [](const MarkExample& e) { return e.marked; })) << m.name;
        EXPECT_TRUE(std::any_of(m.examples.begin(), m.examples.end(), [](const MarkExample& e) { return !e.marked; })) << m.name;
    }
}

}  // namespace
