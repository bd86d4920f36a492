#pragma once

#include "extension_channel.h"
#include "snapshot_store.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace kestrova::snapshot_server {

inline constexpr std::chrono::seconds REQUEST_TIMEOUT{10};
inline constexpr std::size_t MAX_CONNECTIONS = 256;
inline constexpr std::size_t CONNECTION_STACK_BYTES = 512 * 1024;

// The loopback receiver for the browser extension's page snapshots.
// One request per connection, each connection on its own thread; with a
// `channel`, also the extension's channel (a WebSocket at /channel), whose
// connection keeps its thread while it is open.
class SnapshotServer {
public:
    explicit SnapshotServer(SnapshotStore& store, unsigned short port = PORT, ExtensionChannel* channel = nullptr);
    ~SnapshotServer();
    SnapshotServer(const SnapshotServer&) = delete;
    SnapshotServer& operator=(const SnapshotServer&) = delete;

    // True when serving; false with error() set when the port cannot be bound.
    bool start();
    // Ends serving: stops accepting, cuts open connections and waits for their threads.
    void stop();

    // The listening port (the one bound when started on port 0).
    unsigned short port() const { return port_; }
    const std::string& error() const { return error_; }
    // How long a connection may take to deliver its whole request (tests shorten it).
    void set_request_timeout(std::chrono::milliseconds timeout) { request_timeout_ = timeout; }
    bool running() const { return accept_thread_.joinable(); }

    struct Shared;

private:
    SnapshotStore& store_;
    ExtensionChannel* channel_;
    unsigned short port_;
    std::string error_;
    std::chrono::milliseconds request_timeout_ = REQUEST_TIMEOUT;
    std::shared_ptr<Shared> shared_;
    std::thread accept_thread_;
};

}  // namespace kestrova::snapshot_server
