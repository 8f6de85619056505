/*
 * Parses the setting digit by digit into a capped thread count, or 0.
 */
#include "thread_setting.h"

#include <algorithm>

namespace lzpt {

namespace {

// lzpt_restore_options.threads: a restore uses at most this many.
constexpr unsigned MOST_THREADS = 64;

}  // namespace

unsigned restore_thread_count(const char* setting) {
    if (setting != nullptr && *setting != '\0') {
        unsigned value = 0;
        const char* c = setting;
        for (; *c >= '0' && *c <= '9'; ++c) {
            // Capping at every digit keeps the sum at most 64 * 10 + 9 = 649, so long numbers
            // cannot wrap.
            value = std::min(value * 10 + static_cast<unsigned>(*c - '0'), MOST_THREADS);
        }
        // "8x" stops at the x and falls through to 0.
        if (*c == '\0' && value > 0) {
            return value;
        }
    }
    return 0;
}

}  // namespace lzpt
