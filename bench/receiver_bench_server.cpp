// Starts the snapshot receiver on a free loopback port for load tests and
// prints the port; runs until killed.
#include "snapshot_server/snapshot_server.h"

#include <chrono>
#include <iostream>
#include <thread>

int main()
{
    kestrova::snapshot_server::SnapshotStore store;
    kestrova::snapshot_server::SnapshotServer server(store, 0);
    if (!server.start()) {
        std::cerr << server.error() << std::endl;
        return 1;
    }
    std::cout << server.port() << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
