#pragma once

// A prepared foreground window played back through the screen-reading seam,
// for tests and for trying the reader without a desktop: a title, a tree of
// named elements, and the faults a real browser shows (a document that
// appears late, names that fail to read, a failing or hung bulk request).
#include "cloud_context/screen_platform.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrova::cloud_context::platform {

struct PlaybackNode {
    QString name;
    bool document = false;    // control type Document
    bool unreadable = false;  // reading its cached name fails
    std::vector<PlaybackNode> children;
    // What the node's subtree holds at its second, third, ... collection
    // (the last one repeats); empty: always `children`.
    std::vector<std::vector<PlaybackNode>> later;
    ElementRole role{};  // its kind and states (`parent` is worked out from the tree)
};

struct PlaybackWindow {
    QString unavailable;           // e.g. "not running on Windows": nothing else is asked
    QString load_failure;          // the platform layers do not load
    bool busy = false;             // an earlier read still holds the layers
    QString create_failure;        // the automation object cannot be made
    std::uintptr_t handle = 0x1001;  // 0: no foreground window
    QString title;
    bool attach_fails = false;     // the window's element is null
    int document_found_from = 1;   // the document is found from this lookup on
    QString bulk_failure;          // every bulk request fails with this text
    std::chrono::milliseconds bulk_blocks{0};  // a hung window: each bulk request blocks this long
    PlaybackNode root;             // the window's element
    // Other windows on the screen, by handle, with their titles and trees
    // (read when asked for by handle; never in front).
    struct Other {
        std::uintptr_t handle = 0;
        QString title;
        PlaybackNode root;
    };
    std::vector<Other> others;
};

// What the harvests asked for, across all of them.
struct PlaybackLog {
    std::vector<int> waits_ms;
    std::vector<std::uintptr_t> woken_windows;
    int document_lookups = 0;
    int bulk_requests = 0;
};

class PlaybackScreen {
public:
    explicit PlaybackScreen(PlaybackWindow window);
    // A factory for AccessibilityReader: every harvest plays the same window.
    ScreenPlatformFactory factory();
    PlaybackLog log() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kestrova::cloud_context::platform
