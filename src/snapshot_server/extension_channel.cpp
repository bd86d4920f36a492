/*
 * Tracks the open channels and matches answers arriving on receiver threads with the reads a
 * capture is waiting for. read_now() lists a request and sleeps, receive() fills it in and wakes
 * it, and leave() drops a closed channel from every wait. One mutex guards the channels and
 * requests, a second the change callback, and the two are not held together.
 */
#include "extension_channel.h"

#include "snapshot_json.h"
#include "snapshot_protocol.h"


namespace kestrova::snapshot_server {


std::optional<std::uint64_t> ExtensionChannel::join(Send send)
{
    std::unique_lock lock(mutex_);
    if (peers_.size() >= MAX_CHANNELS) return std::nullopt;
    const std::uint64_t id = next_peer_++;
    peers_.emplace(id, Peer{std::move(send)});
    changed(lock);
    return id;
}

void ExtensionChannel::leave(std::uint64_t peer)
{
    std::unique_lock lock(mutex_);
    if (peers_.erase(peer) == 0) return;
    // A closed channel stays counted in asked but not in answered, and the read stops waiting for
    // it.
    for (Request* r : requests_) r->waiting.erase(peer);
    answered_.notify_all();
    changed(lock);
}

void ExtensionChannel::changed(std::unique_lock<std::mutex>& lock)
{
    // Released before the callback runs, so that it may call connected() or channels() without a
    // deadlock. It must not call on_change(), which would wait for the heard_mutex_ held here.
    lock.unlock();
    std::lock_guard heard(heard_mutex_);
    if (heard_) heard_();
}

void ExtensionChannel::on_change(std::function<void()> heard)
{
    std::lock_guard lock(heard_mutex_);
    heard_ = std::move(heard);
}

bool ExtensionChannel::connected() const { return channels() > 0; }

std::size_t ExtensionChannel::channels() const
{
    std::lock_guard lock(mutex_);
    return peers_.size();
}

bool ExtensionChannel::receive(std::uint64_t peer, std::string_view message)
{
    auto members = parse_snapshot_object(message);
    if (!members) return false;
    const auto kind_it = members->find("kind");
    if (kind_it == members->end() || kind_it->second.kind != JsonValue::Kind::string) return false;
    const std::string& kind = kind_it->second.text;

    std::optional<long long> answer_to;
    SnapshotPtr read;
    if (kind == "kestrova-snapshot") {
        SnapshotRead got = read_snapshot(message, store_.clock());
        if (!got.snapshot) return false;
        answer_to = got.answer_to;
        read = std::move(got.snapshot);
        // Stored first: a capture that hears of the answer finds it there.
        store_.put(read);
    } else if (kind == NO_READ_KIND) {
        answer_to = member_whole(*members, "read");
        if (!answer_to) return false;
    } else if (kind == CHANGED_KIND) {
        const std::optional<TabRef> tab = member_tab(*members);
        const std::optional<long long> after = member_whole(*members, "after");
        if (!tab || !after) return false;
        store_.tab_changed(*tab, *after);
        return true;
    } else {
        return true;  // kestrova-alive, or something a newer worker says
    }
    if (!answer_to) return true;  // a read sent unasked: stored like a post

    std::lock_guard lock(mutex_);
    for (Request* r : requests_) {
        // Only the channel asked may answer, once.
        if (r->id != *answer_to || r->waiting.erase(peer) == 0) continue;
        ++r->got.answered;
        if (read) r->got.reads.push_back(read);
        answered_.notify_all();
    }
    return true;
}

FreshReads ExtensionChannel::read_now(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    Request request;
    std::unique_lock lock(mutex_);
    if (peers_.empty()) return request.got;
    request.id = next_request_++;
    const std::string ask = std::string(R"({"kind":")") + std::string(READ_REQUEST_KIND) +
                            R"(","read":)" + std::to_string(request.id) + "}";
    // The lock is held from here until the wait, so an answer that comes back at once blocks in
    // receive() until the request is listed and is not missed.
    for (auto& [id, peer] : peers_) {
        request.waiting.insert(id);
        peer.send(ask);
    }
    request.got.asked = request.waiting.size();
    requests_.push_back(&request);
    // The condition is shared by all requests, so a wake-up may be meant for another; the
    // predicate looks at this one only.
    answered_.wait_until(lock, until, [&] { return request.waiting.empty(); });
    // The list points at a local of this call, so the entry must go before the return, still under
    // the lock.
    requests_.remove(&request);
    return request.got;
}

}  // namespace kestrova::snapshot_server
