// Whether the tests run under AddressSanitizer or ThreadSanitizer, whose
// shadow memory and quarantine count in a process's resident set and address
// space: cases that measure either skip there.
#ifndef LZPT_TEST_SANITIZER_H
#define LZPT_TEST_SANITIZER_H

namespace lzpt_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // g++
inline constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

}  // namespace lzpt_test

#endif
