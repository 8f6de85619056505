// XXH3 with AVX2 instructions, built with them enabled for this file alone;
// trailer.cpp calls these only on a processor that has them. The result is
// XXH3's, bit for bit, whatever the instructions: only the speed differs
// (docs/benchmark.md has it beside the SSE2 code's, the baseline of x86-64).
//
// This file includes nothing but xxhash.h, whose functions are all static
// here (XXH_INLINE_ALL), and fixed-width integer headers: no inline function
// compiled for AVX2 can be shared with, and picked by the linker for, the
// rest of the program.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>
#include <cstdint>

namespace lzpt {

std::uint64_t checksum_of_avx2(const void* data, std::size_t size) { return XXH3_64bits(data, size); }

void hasher_update_avx2(void* state, const void* data, std::size_t size) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

}  // namespace lzpt
