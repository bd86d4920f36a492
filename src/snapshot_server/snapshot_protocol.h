#pragma once

#include "http_request.h"
#include "snapshot_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::snapshot {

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
};

// `port` is the port the receiver actually listens on (for the Host check).
Route route_request(const RequestHead& head, unsigned short port);

// Steps 3 to 8 of a snapshot post: checks the body and stores the snapshot.
Answer accept_snapshot(std::string_view body, SnapshotStore& store);

// The answer as bytes on the wire (HTTP/1.0; `date` is the Date header's value).
std::string render_answer(const Answer& answer, const std::string& date);

// The current time as an HTTP date (RFC 7231 IMF-fixdate).
std::string http_date_now();

}  // namespace kestrova::snapshot
