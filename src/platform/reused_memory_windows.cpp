/*
 * Plain malloc serves every size here, without rounding or huge pages.
 */
#include "reused_memory.h"

#include <cstdlib>

void* allocate_reused(std::size_t bytes) { return std::malloc(bytes); }
