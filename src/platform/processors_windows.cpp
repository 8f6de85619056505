#include "processors.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace lzpt {

unsigned usable_processor_count() {
    // The process's mask covers its processor group only, so it counts only
    // when it is narrower than the system's (start /affinity, a job object).
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0 && process != system) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace lzpt
