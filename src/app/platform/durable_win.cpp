#include "durable.h"

#include <io.h>

namespace kestrova::app::platform {

bool sync_to_disk(int fd) { return fd >= 0 && _commit(fd) == 0; }

}  // namespace kestrova::app::platform
