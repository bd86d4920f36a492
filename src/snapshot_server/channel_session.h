#pragma once

#include "extension_channel.h"
#include "http_request.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string_view>

namespace kestrova::snapshot_server {

// Serves the extension's channel on a connection whose request head asked
// for it (and passed the receiver's host and origin checks): the WebSocket
// handshake, then the worker's messages until either side closes, the
// channel stays silent too long or the receiver stops (which shuts the
// socket down). Blocks its thread for as long as the channel is open; the
// socket is handed back, still open, for its owner to close. `early` is
// whatever arrived after the head: a worker sends nothing before the
// handshake's answer, so anything there is refused.
void serve_channel(boost::asio::ip::tcp::socket& socket, const RequestHead& head, std::string_view early,
                   ExtensionChannel& channel, std::chrono::milliseconds handshake_timeout);

}  // namespace kestrova::snapshot_server
