#include "reused_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace lzpt {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
}  // namespace

void* allocate_reused(std::size_t bytes) {
    // Less than a quarter of a huge page is not worth one: a restore of a
    // small container would clear 2 MiB for it.
    if (bytes < HUGE_PAGE / 4) {
        return std::malloc(bytes);
    }
    void* memory = nullptr;
    const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (posix_memalign(&memory, HUGE_PAGE, rounded) != 0) {
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: its failure changes nothing
#endif
    return memory;
}

}  // namespace lzpt
