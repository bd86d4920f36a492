// The socket headers come before any C library header (the Linux check
// build of this file needs that order).
#ifndef NOMINMAX  // Qt's headers may have set it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <windows.h>

#include "os.h"

#include <memory>

namespace kestrova::snapshot_server::platform {

const bool REUSE_LISTEN_ADDRESS = false;

namespace {
DWORD WINAPI run(LPVOID arg)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
    (*work)();
    return 0;
}
}  // namespace

bool spawn_detached(std::function<void()> work, std::size_t stack_bytes)
{
    auto* heap_work = new std::function<void()>(std::move(work));
    HANDLE handle = CreateThread(nullptr, stack_bytes, run, heap_work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == nullptr) {
        delete heap_work;
        return false;
    }
    CloseHandle(handle);
    return true;
}

bool wait_readable(std::intptr_t socket, int timeout_ms)
{
    WSAPOLLFD pfd{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    return WSAPoll(&pfd, 1, timeout_ms) > 0;
}

void shutdown_socket(std::intptr_t socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace kestrova::snapshot_server::platform
