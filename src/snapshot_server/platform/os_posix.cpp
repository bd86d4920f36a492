/*
 * Supplies the POSIX side of the thread and socket helpers, using pthreads, poll and shutdown. The
 * work for a new thread travels as a heap object through the single pointer that pthread_create
 * passes on, and its ownership moves with it.
 */
#include "os.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace kestrova::snapshot_server::platform {

const bool REUSE_LISTEN_ADDRESS = true;

namespace {
void* run(void* arg)
{
    // Takes ownership first, so the callable and all it captured are freed on this thread when the
    // work ends.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
    (*work)();
    return nullptr;
}
}  // namespace

bool spawn_detached(std::function<void()> work, std::size_t stack_bytes)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stack_bytes);
    // Nobody joins these threads; being detached, they give back their resources when they end.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* heap_work = new std::function<void()>(std::move(work));
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, run, heap_work);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so run will not free the work and it must be freed here.
        delete heap_work;
        return false;
    }
    return true;
}

bool wait_readable(std::intptr_t socket, int timeout_ms)
{
    pollfd pfd{static_cast<int>(socket), POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&pfd, 1, timeout_ms);
        if (rc > 0) return true;  // readable, closed or in error: the read will tell
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

void shutdown_socket(std::intptr_t socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace kestrova::snapshot_server::platform
