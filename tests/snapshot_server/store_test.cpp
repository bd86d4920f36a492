#include "fake_clock.h"
#include "snapshot_server/snapshot_store.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrova;
using kestrova::test::FakeClock;

namespace {

struct StoreTest : ::testing::Test {
    FakeClock clock;
    snapshot_server::SnapshotStore store{clock};

    void post(const std::string& url, const std::string& text, bool focused = false)
    {
        store.put(std::make_shared<const snapshot_server::Snapshot>(url, "t", text, focused, clock));
    }
    std::string freshest_text(double max_age = snapshot_server::STALE_S)
    {
        auto s = snapshot_server::current_snapshot(store, max_age);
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
    clock.advance(snapshot_server::STALE_S);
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

TEST_F(StoreTest, EmptyStoreGivesNothing) { EXPECT_EQ(snapshot_server::current_snapshot(store), nullptr); }

// Posts that name their tab: the page a tab has left must never outlive the
// tab's newer post, whatever the focus flags say.
struct TabStoreTest : StoreTest {
    void post_tab(long long tab, const std::string& url, const std::string& text, bool focused,
                  bool changing = false, const std::string& instance = "browser-1", long long window = 1)
    {
        store.put(std::make_shared<const snapshot_server::Snapshot>(url, "t", text, focused,
                                                             snapshot_server::TabRef{instance, window, tab}, changing, clock));
    }
};

TEST_F(TabStoreTest, ATabsNewerPostReplacesItsPageWhateverItsFocus)
{
    // Patient A, then a link followed to patient B in the same tab, then the
    // user clicks another window: B's unfocused post must replace A's
    // focused one, not rank below it.
    post_tab(7, "https://pms/patient/a", "A", true);
    clock.advance(1);
    post_tab(7, "https://pms/patient/b", "B", false);
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(freshest_text(), "B");
    // The tab moved to another window: still the same tab.
    clock.advance(1);
    post_tab(7, "https://pms/patient/b", "B again", true, false, "browser-1", 2);
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(freshest_text(), "B again");
}

TEST_F(TabStoreTest, TabsAndBrowsersNeverShareAnEntryAndOlderPostsStayByAddress)
{
    post_tab(7, "https://pms/same", "tab 7", true);
    post_tab(8, "https://pms/same", "tab 8", false);
    post_tab(7, "https://pms/same", "other browser's tab 7", false, false, "browser-2");
    post("https://pms/same", "no tab, first");
    post("https://pms/same", "no tab, second");
    EXPECT_EQ(store.count(), 4u);
    std::vector<std::string> texts;
    for (const auto& s : store.live()) texts.push_back(s->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"tab 7", "tab 8", "other browser's tab 7", "no tab, second"}));
}

TEST_F(TabStoreTest, ChangingFlagAndPostCounting)
{
    EXPECT_EQ(store.since_last_post(), std::nullopt);
    EXPECT_EQ(store.posts(), 0u);
    post_tab(7, "", "page is changing", true, true);
    ASSERT_NE(store.freshest(), nullptr);
    EXPECT_TRUE(store.freshest()->changing);
    clock.advance(3);
    EXPECT_EQ(store.since_last_post(), 3.0);
    post_tab(7, "https://pms/b", "B", true);
    EXPECT_FALSE(store.freshest()->changing);
    EXPECT_EQ(store.posts(), 2u);
    EXPECT_EQ(store.since_last_post(), 0.0);
}

TEST_F(TabStoreTest, AWaitForAPostEndsWhenOneArrives)
{
    const std::uint64_t seen = store.posts();
    std::thread poster([&] { post_tab(7, "https://pms/b", "B", true); });
    // Generous: the post ends the wait long before this.
    EXPECT_EQ(store.wait_for_post(seen, std::chrono::seconds(30)), seen + 1);
    poster.join();
    // Nothing new: the wait gives up at its time-out.
    EXPECT_EQ(store.wait_for_post(seen + 1, std::chrono::milliseconds(1)), seen + 1);
}

}  // namespace

TEST_F(TabStoreTest, AnOlderReadOfATabArrivingLateNeverReplacesANewerOne)
{
    // A post on its way over HTTP while the channel brings the press's fresh
    // read: the post, read earlier, must not put the page before back.
    const auto read = [&](const std::string& text, long long seq) {
        store.put(std::make_shared<const snapshot_server::Snapshot>(
            "https://pms/app", "t", text, true, snapshot_server::TabRef{"browser-1", 1, 7}, false, seq, clock));
    };
    read("fresh read at the press", 20);
    read("post read before it", 19);
    EXPECT_EQ(freshest_text(), "fresh read at the press");
    read("the next read", 21);
    EXPECT_EQ(freshest_text(), "the next read");
}
