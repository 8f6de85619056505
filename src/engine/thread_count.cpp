#include "thread_count.h"

#include "thread_limit.h"

#include <algorithm>

unsigned restore_thread_count(const char* setting) {
    if (setting != nullptr && *setting != '\0') {
        unsigned value = 0;
        const char* c = setting;
        for (; *c >= '0' && *c <= '9'; ++c) {
            value = std::min(value * 10 + static_cast<unsigned>(*c - '0'), MAX_THREADS);
        }
        if (*c == '\0' && value > 0) {
            return value;
        }
    }
    return 0;
}
