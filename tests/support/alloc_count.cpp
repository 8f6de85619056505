// The test program's operator new: malloc, counted, failing on request.
#include "alloc_count.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LZPT_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LZPT_TEST_SANITIZED 1
#endif

#ifdef LZPT_TEST_SANITIZED

namespace lzpt_test {
bool allocations_counted() { return false; }
std::size_t allocations() { return 0; }
std::size_t allocated_bytes() { return 0; }
void fail_allocation_after(long /*n*/) {}
}  // namespace lzpt_test

#else

namespace {

// Kept per thread, so that what other threads allocate neither counts here nor uses up a failure
// set on this one.
thread_local std::size_t count = 0;
thread_local std::size_t bytes = 0;
// Allocations still to succeed before the failing one; negative when none is to fail.
thread_local long fail_in = -1;

void* allocate(std::size_t size) noexcept {
    ++count;
    bytes += size;
    // Set to 2, the first two calls find 2 and 1 and succeed; the third finds 0, fails and leaves
    // -1, so later ones succeed again. The failing call has already been counted above.
    if (fail_in >= 0 && fail_in-- == 0) {
        return nullptr;
    }
    // malloc(0) may return null, which callers would take for a failure, so at least one byte is
    // asked for.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

namespace lzpt_test {
bool allocations_counted() { return true; }
std::size_t allocations() { return count; }
std::size_t allocated_bytes() { return bytes; }
void fail_allocation_after(long n) { fail_in = n; }
}  // namespace lzpt_test

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
// Returns null where the forms above throw; the counters and the planned failure are shared.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }

#endif
