/*
 * Resolves a thread request: 200 becomes 64, and 0 the processor count, clamped likewise.
 */
#include "thread_limit.h"

#include "processors.h"

#include <algorithm>

namespace lzpt {

unsigned threads_for(unsigned requested) {
    return std::clamp(requested == 0 ? usable_processor_count() : requested, 1U, MAX_THREADS);
}

}  // namespace lzpt
