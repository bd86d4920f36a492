#pragma once

// Whether the patient a check-and-print popup was opened for is still the one
// in front when the user presses Print: a popup left open while the browser
// moved to another record must not print the earlier patient.
#include "capture.h"

#include "cloud_context/page_reader.h"
#include "snapshot_server/snapshot_store.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrova::app {

// How long a popup's capture is trusted without a fresh read that names the
// same patient again: long enough to check and type a note, short enough that
// the page cannot have moved on unseen.
inline constexpr double POPUP_TRUST_S = 30.0;

// What a popup was opened for.
struct PopupOrigin {
    QString patient;       // the patient its capture named; empty when none
    QString title;         // the window's title at the key press; empty when unknown
    double opened_at = 0;  // the program clock's now(), in seconds
};

// What is in front at the press of Print, as far as it can be read now.
struct FrontNow {
    std::optional<QString> title;    // the window's live title; none when it cannot be read
    // The patient a fresh read of the page names (empty: it names no one, or
    // is unsure); none without a fresh read.
    std::optional<QString> patient;
};

// Reads what is in front now. Today the window's live title and the freshest
// snapshot that stands for it; a read asked of the extension at the press
// can take the snapshot's place.
using FrontReader = std::function<FrontNow()>;

// The fresh read from the snapshots: the page the live title shows (or, when
// it cannot be read, the title the popup was opened for), without waiting.
FrontNow front_from_snapshots(const snapshot_server::SnapshotStore& store, const cloud_context::PageReader& reader,
                              const std::optional<QString>& live_title, const QString& origin_title);

// Empty when the label may print; otherwise why not, in the user's words.
// A fresh read naming the popup's patient again vouches for it whatever the
// title or the time; without one, a changed title or a popup open longer
// than POPUP_TRUST_S refuses.
QString stale_reason(const PopupOrigin& origin, const FrontNow& now, double now_s);

}  // namespace kestrova::app
