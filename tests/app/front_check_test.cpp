// A popup left open while the browser moved on must not print the patient it
// was opened for: what is in front at Print is checked against it.
#include "app/front_check.h"

#include "fake_clock.h"
#include "qt_print.h"

#include "cloud_context/today.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace kestrova::app;

namespace {

TEST(FrontCheck, WhatIsInFrontAtPrintTable)
{
    const PopupOrigin jane{"Jane Citizen", "CITIZEN, Jane - Helix - Chromium", 100.0};
    const PopupOrigin typed{"", "Helix - Chromium", 100.0};  // nothing captured: the user types
    const struct {
        const char* what;
        PopupOrigin origin;
        FrontNow now;
        double at;
        QString why;  // empty: prints
    } cases[] = {
        {"the same page, a moment later", jane, {jane.title, std::nullopt}, 105, ""},
        {"a fresh read names her again", jane, {jane.title, "JANE CITIZEN"}, 105, ""},
        {"another patient in the same tab", jane, {jane.title, "John Smith"}, 105,
         "the browser now shows John Smith, not Jane Citizen."},
        {"another tab in front", jane, {"SMITH, John - Helix - Chromium", std::nullopt}, 112,
         "the browser has moved to another page since this popup opened."},
        {"another tab in front whose page names no one", jane, {"Helix - Chromium", ""}, 112,
         "the browser has moved to another page since this popup opened."},
        {"the title changed but the page names her again", jane, {"(1) CITIZEN, Jane - Helix - Chromium", "Jane Citizen"}, 105, ""},
        {"no live title and no fresh read", jane, {std::nullopt, std::nullopt}, 105, ""},
        {"open too long with nothing to vouch for her", jane, {jane.title, std::nullopt}, 100 + POPUP_TRUST_S + 1,
         "this popup has been open for 31 seconds and the page may have moved on."},
        {"open long, and named again by a fresh read", jane, {jane.title, "Jane Citizen"}, 100 + POPUP_TRUST_S + 60, ""},
        {"typed by hand, the same page, long after", typed, {typed.title, "John Smith"}, 100 + POPUP_TRUST_S + 60, ""},
        {"typed by hand, another page in front", typed, {"SMITH, John - Helix - Chromium", std::nullopt}, 105,
         "the browser has moved to another page since this popup opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stale_reason(c.origin, c.now, c.at), c.why);
    }
}

TEST(FrontCheck, TheFreshReadIsThePageTheLiveTitleShows)
{
    test::FakeClock clock;
    snapshot_server::SnapshotStore store(clock);
    const cloud_context::PageReader reader(cloud_context::system_today());
    const auto post = [&](const char* url, const char* title, const char* text) {
        store.put(std::make_shared<snapshot_server::Snapshot>(url, title, text, true, clock));
    };
    post("https://pms.example/a", "Helix - Chrome", "Patient: CITIZEN, Jane\nDOB: 04/07/1961\n");
    EXPECT_EQ(front_from_snapshots(store, reader, QString("Helix - Chrome"), {}).patient, QString("Jane Citizen"));
    // Without a live title, the title the popup was opened for.
    EXPECT_EQ(front_from_snapshots(store, reader, std::nullopt, "Helix - Chrome").patient, QString("Jane Citizen"));
    // A window no snapshot stands for gives no fresh read.
    EXPECT_EQ(front_from_snapshots(store, reader, QString("Inbox - Mail"), {}).patient, std::nullopt);
    // The record changed in place: the same title, another patient.
    post("https://pms.example/a", "Helix - Chrome", "Patient: SMITH, John\nDOB: 01/02/1950\n");
    EXPECT_EQ(front_from_snapshots(store, reader, QString("Helix - Chrome"), {}).patient, QString("John Smith"));
}

}  // namespace
