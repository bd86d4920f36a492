#pragma once

#include <cstddef>
#include <functional>

namespace kestrova::snapshot::platform {

// Starts `work` on a new detached thread with the given stack size.
// Returns false when the system refuses another thread.
bool spawn_detached(std::function<void()> work, std::size_t stack_bytes);

// Whether the listening socket may take over a port left in TIME_WAIT.
// On Windows the same option lets a second process steal a bound port, so it stays off there.
extern const bool REUSE_LISTEN_ADDRESS;

}  // namespace kestrova::snapshot::platform
