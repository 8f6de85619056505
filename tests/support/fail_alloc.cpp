// Loaded with LD_PRELOAD into a tool under test: every allocation of
// LZPT_FAIL_ALLOC_ABOVE bytes or more fails, as when memory runs short. Smaller
// ones go to the C library's allocator as usual.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The C library's own allocator, under the names glibc gives it: reserved
// names, but these are the ones it exports.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier): glibc's names, not ours to choose
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
// NOLINTEND(bugprone-reserved-identifier)
}

namespace {

std::size_t limit() {
    static const std::size_t value = [] {
        const char* text = std::getenv("LZPT_FAIL_ALLOC_ABOVE");
        return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : SIZE_MAX;
    }();
    return value;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (size >= limit()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count >= limit() / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    if (size >= limit()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}

}  // extern "C"
