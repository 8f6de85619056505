/*
 * Takes reused memory straight from malloc, whatever the size asked for.
 */
#include "reused_memory.h"

#include <cstdlib>

namespace lzpt {

void* allocate_reused(std::size_t bytes) { return std::malloc(bytes); }

}  // namespace lzpt
