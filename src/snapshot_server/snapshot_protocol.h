#pragma once

#include "http_request.h"
#include "snapshot_json.h"
#include "snapshot_store.h"

#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::snapshot_server {

// One answer of the receiver. `plain` answers carry the protocol's header set
// (with the CORS header); the others are the HTTP layer's own error pages.
struct Answer {
    int status = 200;
    std::string body;
    bool plain = true;
};

// What to do once a request head has arrived: answer at once, or read
// `body_length` bytes and hand them to accept_snapshot.
struct Route {
    std::optional<Answer> answer;
    std::size_t body_length = 0;
    bool channel = false;  // the extension's channel: the connection becomes a WebSocket
};

// Where the extension's worker opens its channel to the program.
inline constexpr std::string_view CHANNEL_PATH = "/channel";

// `port` is the port the receiver actually listens on (for the Host check).
Route route_request(const RequestHead& head, unsigned short port);

// A snapshot body read: the snapshot, or the answer that refuses it.
// `answer_to` is the program's request a read answers (the channel's), if any.
struct SnapshotRead {
    SnapshotPtr snapshot;
    std::optional<Answer> refused;
    std::optional<long long> answer_to;
};
SnapshotRead read_snapshot(std::string_view body, const Clock& clock);

// A whole number written as a JSON number (tab and window ids), or absent.
std::optional<long long> member_whole(const std::unordered_map<std::string, JsonValue>& members, const char* key);

// The tab a message names. A message without a usable tab id is an older
// extension's: its post is kept by its address.
std::optional<TabRef> member_tab(std::unordered_map<std::string, JsonValue>& members);

// The body of a snapshot post, once the request line and headers passed:
// checks the JSON and its members and stores the snapshot.
Answer accept_snapshot(std::string_view body, SnapshotStore& store);

// The answer as bytes on the wire (HTTP/1.0; `date` is the Date header's value).
std::string render_answer(const Answer& answer, const std::string& date);

// An HTTP Date header value (RFC 9110 IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT")
// for a Unix time.
std::string http_date(std::int64_t unix_seconds);

}  // namespace kestrova::snapshot_server
