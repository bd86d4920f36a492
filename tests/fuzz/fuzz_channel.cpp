// One message as the extension's channel delivers it to the program, from a
// worker or from anything else that reached the socket. Every input is either
// refused (the channel closes) and changes nothing, or taken: at most the one
// tab's read stored, never more; a refused read is never stored.
#include "snapshot_server/extension_channel.h"
#include "snapshot_server/snapshot_store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kestrova::snapshot_server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    SnapshotStore store;
    ExtensionChannel channel(store);
    std::string asked;
    const auto peer = channel.join([&](std::string m) { asked = std::move(m); });
    if (!peer) __builtin_trap();
    const bool taken = channel.receive(*peer, message);
    if (!taken && store.count() != 0) __builtin_trap();
    if (store.count() > 1) __builtin_trap();
    // Whatever it said, a read at the press is still asked and ends in time.
    const FreshReads reads = channel.read_now(std::chrono::milliseconds(0));
    if (reads.asked != 1 || asked.empty() || reads.answered > reads.asked) __builtin_trap();
    channel.leave(*peer);
    if (channel.connected()) __builtin_trap();
    return 0;
}
