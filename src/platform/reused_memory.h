// Memory a restore reuses for every block: from 512 KiB on, aligned to and
// rounded up to huge pages where the system has them and asked to be backed
// by them, since memory touched for the first time costs a fault per 4 KiB
// page otherwise, a sizeable share of a restore.
#ifndef LZPT_REUSED_MEMORY_H
#define LZPT_REUSED_MEMORY_H

#include <cstddef>

namespace lzpt {

// `bytes` of memory, or null; released with std::free.
void* allocate_reused(std::size_t bytes);

}  // namespace lzpt

#endif
