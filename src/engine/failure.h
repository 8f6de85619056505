// The failure record (lzpt_failure, lzpt.h) as every part of the engine
// makes it: the status, where, which block, the chunk's method byte for an
// unknown method, and errno of a failed read or write.
#ifndef LZPT_ENGINE_FAILURE_H
#define LZPT_ENGINE_FAILURE_H

#include "lzpt.h"

#include <cstdint>

namespace lzpt {

constexpr lzpt_failure failure_of(lzpt_status status, lzpt_failure_place place, std::uint32_t block = 0,
                                  int system_error = 0, std::uint8_t method = 0) {
    return lzpt_failure{status, place, block, method, system_error};
}

// Stores the record in `*failure` when it is not null; returns `status`.
inline lzpt_status set_failure(lzpt_failure* failure, lzpt_status status, lzpt_failure_place place,
                               std::uint32_t block = 0, int system_error = 0, std::uint8_t method = 0) {
    if (failure != nullptr) {
        *failure = failure_of(status, place, block, system_error, method);
    }
    return status;
}

}  // namespace lzpt

#endif
