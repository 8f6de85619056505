#include "processors.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace lzpt {

unsigned usable_processor_count() {
#ifdef __linux__
    // A set of the default size covers 1,024 processors; on a larger machine
    // the call fails and the system's count stands.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0) {
            return static_cast<unsigned>(allowed);
        }
    }
#endif
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace lzpt
