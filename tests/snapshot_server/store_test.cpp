#include "fake_clock.h"
#include "snapshot_server/snapshot_store.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::FakeClock;

namespace {

struct StoreTest : ::testing::Test {
    FakeClock clock;
    snapshot::SnapshotStore store{clock};

    void post(const std::string& url, const std::string& text, bool focused = false)
    {
        store.put(std::make_shared<const snapshot::Snapshot>(url, "t", text, focused, clock));
    }
    std::string freshest_text(double max_age = snapshot::STALE_S)
    {
        auto s = snapshot::current_snapshot(store, max_age);
        return s ? s->text : "<none>";
    }
};

TEST_F(StoreTest, SecondPostForSameUrlReplacesFirstAndKeepsCountAtOne)
{
    post("https://pms/a", "first");
    clock.advance(1);
    post("https://pms/a", "second");
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(freshest_text(), "second");
}

TEST_F(StoreTest, FocusedWinsOverNewerUnfocusedOnlyWhileLive)
{
    post("https://pms/focused", "focused", true);
    clock.advance(24);
    post("https://pms/other", "unfocused", false);
    clock.advance(1);  // focused is 25 s old, unfocused 1 s
    EXPECT_EQ(freshest_text(), "focused");
    clock.advance(6);  // focused 31 s: no longer live
    EXPECT_EQ(freshest_text(), "unfocused");
}

TEST_F(StoreTest, LaterOfTwoFocusedWins)
{
    post("https://pms/a", "older", true);
    clock.advance(2);
    post("https://pms/b", "newer", true);
    EXPECT_EQ(freshest_text(), "newer");
}

TEST_F(StoreTest, SnapshotExactlyMaxAgeOldStillCounts)
{
    post("u", "edge");
    clock.advance(snapshot::STALE_S);
    EXPECT_EQ(freshest_text(), "edge");
    clock.advance(0.001);
    EXPECT_EQ(freshest_text(), "<none>");
}

TEST_F(StoreTest, OldSnapshotStaysUntilNextPutThenIsEvicted)
{
    post("https://pms/old", "old");
    clock.advance(200);
    // No eviction without a post; the report's huge maximum age still sees it.
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(freshest_text(), "<none>");
    EXPECT_EQ(freshest_text(1e9), "old");
    post("https://pms/new", "new");
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(freshest_text(1e9), "new");
}

TEST_F(StoreTest, EvictionBoundaryIsStrictlyOlderThan120Seconds)
{
    post("a", "a");
    clock.advance(120);
    post("b", "b");  // "a" is exactly 120 s old: kept
    EXPECT_EQ(store.count(), 2u);
    clock.advance(0.5);
    post("c", "c");  // "a" now older than 120 s: gone
    EXPECT_EQ(store.count(), 2u);
}

TEST_F(StoreTest, ReplacingAStaleUrlNeverEvictsTheNewSnapshot)
{
    post("a", "old");
    clock.advance(500);
    post("a", "new");
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(freshest_text(), "new");
}

TEST_F(StoreTest, EmptyStoreGivesNothing) { EXPECT_EQ(snapshot::current_snapshot(store), nullptr); }

}  // namespace
