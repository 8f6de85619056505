// What file_identity.h holds that is the same on every system: which of the
// standard descriptors were closed at start.
#include "file_identity.h"

namespace lzpt {

namespace {
bool closed_at_start[3] = {};
}  // namespace

bool standard_descriptor_was_closed(int fd) { return fd >= 0 && fd <= 2 && closed_at_start[fd]; }

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (standard_descriptor_is_closed(fd)) {
            closed_at_start[fd] = true;
            open_null_device_on(fd);
        }
    }
}

}  // namespace lzpt
