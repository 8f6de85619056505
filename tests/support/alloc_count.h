// Allocations through operator new, counted per thread, and one of them made
// to fail on purpose. The test program replaces operator new for this; a
// sanitizer build keeps the sanitizer's own, and counts nothing.
#ifndef LZPT_TEST_ALLOC_COUNT_H
#define LZPT_TEST_ALLOC_COUNT_H

#include <cstddef>

namespace lzpt_test {

// Whether allocations are counted in this build.
bool allocations_counted();

// Allocations made on this thread so far.
std::size_t allocations();

// Bytes asked for by the allocations made on this thread so far: a bound on
// what a call made on it held at once.
std::size_t allocated_bytes();

// The allocation after `n` more on this thread fails (new throws
// std::bad_alloc, nothrow new returns null); a negative `n` fails none.
void fail_allocation_after(long n);

}  // namespace lzpt_test

#endif
