// Whether the tests run under AddressSanitizer or ThreadSanitizer, whose
// shadow memory and quarantine count in a process's resident set and address
// space (cases that measure either skip there), and which one: a run under
// ThreadSanitizer costs the most.
#ifndef LZPT_TEST_SANITIZER_H
#define LZPT_TEST_SANITIZER_H

namespace lzpt_test {

#if defined(__SANITIZE_THREAD__)  // g++
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#elif defined(__has_feature)  // clang
#if __has_feature(thread_sanitizer)
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif

#if defined(__SANITIZE_ADDRESS__)  // g++
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

inline constexpr bool UNDER_SANITIZER = UNDER_ADDRESS_SANITIZER || UNDER_THREAD_SANITIZER;

}  // namespace lzpt_test

#endif
