#pragma once

namespace kestrova::app::platform {

// Pushes what was written through a C runtime file descriptor to the disk.
bool sync_to_disk(int fd);

}  // namespace kestrova::app::platform
