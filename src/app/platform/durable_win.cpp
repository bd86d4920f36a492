#include "durable.h"

// The C runtime's commit-to-disk call, declared here (rather than through
// <io.h>) so that this file builds against the Win32 headers alone.
extern "C" int __cdecl _commit(int fd);

namespace kestrova::app::platform {

bool sync_to_disk(int fd) { return fd >= 0 && _commit(fd) == 0; }

}  // namespace kestrova::app::platform
