// Raw bytes as they arrive on the receiver's socket: the head parser, the
// router and the snapshot reader, as the connection handler chains them. Every
// input ends in one answer or in waiting for more bytes; only a 200 stores.
#include "snapshot_server/http_request.h"
#include "snapshot_server/snapshot_protocol.h"
#include "snapshot_server/snapshot_store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kestrova::snapshot_server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr unsigned short PORT_HERE = 8471;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SnapshotStore store;
    const HeadParse head = parse_request_head(bytes);
    if (head.status != HeadStatus::complete) {
        if (store.count() != 0) __builtin_trap();
        return 0;
    }
    if (head.head_bytes > bytes.size()) __builtin_trap();
    const Route route = route_request(head.head, PORT_HERE);
    if (route.answer) {
        if (route.answer->status < 200 || route.answer->status > 599) __builtin_trap();
        (void)render_answer(*route.answer, http_date(0));
        return 0;
    }
    // The extension's channel: the connection becomes a WebSocket (fuzz_channel
    // takes its messages); nothing is stored from the request itself.
    if (route.channel) return store.count() == 0 ? 0 : (__builtin_trap(), 0);
    const std::string_view rest = bytes.substr(head.head_bytes);
    if (rest.size() < route.body_length) return 0;  // the handler waits for the rest
    const Answer answer = accept_snapshot(rest.substr(0, route.body_length), store);
    if ((answer.status == 200) != (store.count() == 1)) __builtin_trap();
    (void)render_answer(answer, http_date(0));
    return 0;
}
