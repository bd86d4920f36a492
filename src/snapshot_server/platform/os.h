#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kestrova::snapshot_server::platform {

// Starts `work` on a new detached thread with the given stack size.
// Returns false when the system refuses another thread.
bool spawn_detached(std::function<void()> work, std::size_t stack_bytes);

// Waits until the socket has data (or end of stream) to read, at most
// `timeout_ms`. Returns true when readable, false on time-out or error.
bool wait_readable(std::intptr_t socket, int timeout_ms);

// Shuts both directions of a socket so that a thread waiting on it wakes up.
void shutdown_socket(std::intptr_t socket);

// Whether the listening socket may take over a port left in TIME_WAIT.
// On Windows the same option lets a second process steal a bound port, so it stays off there.
extern const bool REUSE_LISTEN_ADDRESS;

}  // namespace kestrova::snapshot_server::platform
