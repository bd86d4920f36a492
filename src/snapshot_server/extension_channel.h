#pragma once

#include "snapshot_store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::snapshot_server {

// How many extension workers may hold a channel at once: one per browser
// (or profile) on this computer, with room to spare.
inline constexpr std::size_t MAX_CHANNELS = 8;
// The largest message a worker may send: a read, a little over a post.
inline constexpr std::size_t MAX_CHANNEL_MESSAGE = MAX_BODY + 8192;
// A channel on which nothing at all arrives for this long is closed. The
// worker speaks every 20 s while it runs, and the browser answers pings.
inline constexpr std::chrono::seconds CHANNEL_IDLE{60};
// What the program asks over a channel, and what a worker may answer.
inline constexpr std::string_view READ_REQUEST_KIND = "kestrova-read";
inline constexpr std::string_view NO_READ_KIND = "kestrova-no-read";
inline constexpr std::string_view CHANGED_KIND = "kestrova-changed";
inline constexpr std::string_view ALIVE_KIND = "kestrova-alive";

// What a fresh read at a key press gave.
struct FreshReads {
    std::size_t asked = 0;      // channels asked
    std::size_t answered = 0;   // ... that answered in time (with a read or with none)
    std::vector<SnapshotPtr> reads;  // the reads, each also put in the store
};

// The program's line to the extension. The extension's worker keeps a
// channel open to the receiver while it runs (receiver threads serve it);
// over it the program asks, at the key press, for a fresh read of the tab in
// front, and the worker says when a tab's text changes after a read, so that
// the read is never taken for what the tab shows. Posts stay a head start:
// with no channel open, a capture uses them as before.
//
// Thread-safe: the receiver's threads and the capture call it at once.
class ExtensionChannel {
public:
    explicit ExtensionChannel(SnapshotStore& store) : store_(store) {}
    ExtensionChannel(const ExtensionChannel&) = delete;
    ExtensionChannel& operator=(const ExtensionChannel&) = delete;

    // Queues one text message to a worker. Called with the channel's lock
    // held: it must not block, and must not call back.
    using Send = std::function<void(std::string)>;

    // A channel opens; absent when MAX_CHANNELS are open already.
    std::optional<std::uint64_t> join(Send send);
    // ... and closes: after this returns, its Send is never called again.
    void leave(std::uint64_t peer);
    // One text message from a worker. False for one no worker sends (not a
    // JSON object, a read that the receiver would refuse): the receiver
    // then closes that channel. Kinds it does not know are let be, so that a
    // newer extension may say more.
    bool receive(std::uint64_t peer, std::string_view message);

    bool connected() const;
    std::size_t channels() const;
    // Asks every open channel for a fresh read of its browser's tab in front
    // and waits until each has answered or closed, or `timeout` has passed.
    FreshReads read_now(std::chrono::milliseconds timeout);
    // Told, on a receiver thread, whenever a channel opens or closes. Empty
    // to stop hearing; once set empty, it is not called again.
    void on_change(std::function<void()> heard);

private:
    struct Peer {
        Send send;
    };
    struct Request {
        long long id = 0;
        std::set<std::uint64_t> waiting;
        FreshReads got;
    };
    void changed(std::unique_lock<std::mutex>& lock);

    SnapshotStore& store_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::map<std::uint64_t, Peer> peers_;
    std::list<Request*> requests_;
    std::uint64_t next_peer_ = 1;
    long long next_request_ = 1;
    // Held while `heard_` is called, so that on_change({}) waits for a call under way.
    std::mutex heard_mutex_;
    std::function<void()> heard_;
};

}  // namespace kestrova::snapshot_server
