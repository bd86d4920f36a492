#include "app/print_job.h"

#include "recording_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

using namespace kestrova;
using namespace kestrova::app;

namespace {

struct Attempt {
    int copy;
    QString port;
    bool wake;
    bool operator==(const Attempt&) const = default;
};

TEST(Copies, EachCopyIsAJobOnThePortThatPrintedTheOneBefore)
{
    const struct Case {
        const char* what;
        int copies;
        std::map<QString, int> prints_left;  // per port, before it fails
        std::vector<Attempt> attempts;
        std::vector<QString> outcomes;  // the port of each copy's outcome, empty for a failure
    } cases[] = {
        {"one copy", 1, {{"COM7", 9}, {"COM4", 9}}, {{0, "COM7", true}}, {"COM7"}},
        // The later copies neither wake the printer again nor try COM7 first.
        {"three copies, the first on the second port",
         3,
         {{"COM7", 0}, {"COM4", 9}},
         {{0, "COM7", true}, {0, "COM4", true}, {1, "COM4", false}, {2, "COM4", false}},
         {"COM4", "COM4", "COM4"}},
        // The copy that no port printed ends the run: nothing prints after it.
        {"the second of three fails everywhere",
         3,
         {{"COM7", 1}, {"COM4", 0}},
         {{0, "COM7", true}, {1, "COM7", false}, {1, "COM4", false}},
         {"COM7", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintJob job;
        job.ports = {"COM7", "COM4"};
        job.wake_first = true;
        std::map<QString, int> left = c.prints_left;
        std::vector<Attempt> attempts;
        std::vector<QString> outcomes;
        int current = -1;
        test::RecordingConsole console;
        run_copies(
            job, c.copies,
            [&](const QImage&, const QString& port, bool wake) {
                attempts.push_back({current, port, wake});
                if (left[port]-- <= 0) throw std::runtime_error("no");
            },
            console, [&](int copy, const QString&) { current = copy; },
            [&](int, const PrintOutcome& o) { outcomes.push_back(o.port); });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

TEST(PortTurns, APrintGoesFirstAndAQueryWaitsItsTurn)
{
    PortTurns turns;
    {
        const auto print = turns.print_turn();
        EXPECT_FALSE(turns.query_turn().owns_lock());  // never beside a print
    }
    auto query = turns.query_turn();
    ASSERT_TRUE(query.owns_lock());
    EXPECT_FALSE(turns.print_waiting());
    std::atomic<bool> printing{false};
    std::thread print([&] {
        const auto turn = turns.print_turn();
        printing = true;
    });
    // The query sees the print waiting (it stops at its next step) and the
    // print has the port only once the query let go.
    while (!turns.print_waiting()) std::this_thread::yield();
    EXPECT_FALSE(printing.load());
    query.unlock();
    print.join();
    EXPECT_TRUE(printing.load());
    EXPECT_FALSE(turns.print_waiting());
    EXPECT_TRUE(turns.query_turn().owns_lock());
}

}  // namespace
