/*
 * Flushes a descriptor with fsync; a negative one fails without a call.
 */
#include "durable.h"

#include <unistd.h>

namespace kestrova::app::platform {

bool sync_to_disk(int fd) { return fd >= 0 && ::fsync(fd) == 0; }

}  // namespace kestrova::app::platform
