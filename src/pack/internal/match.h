// Byte comparison and hashing shared by the parsers.
#ifndef LZPT_MATCH_H
#define LZPT_MATCH_H

#include "lzpt_format.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace lzpt {

struct Match {
    std::int32_t length;  // 0 when there is none of LZ_MIN_MATCH bytes or more
    std::int32_t distance;
};

// Positions after this one have fewer than 4 bytes left and start no match
// (hashing reads 4 bytes).
inline constexpr std::int32_t MATCH_LAST_START = LZPT_BLOCK_SIZE - 4;

// An empty hash slot or link: further back than any window reaches.
inline constexpr std::int32_t NO_POSITION = -0x10000;

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How many bytes from `a` and `b` agree, up to `max`; reads nothing past
// a + max or b + max.
inline std::int32_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::int32_t max) {
    std::int32_t n = 0;
    while (n + 8 <= max) {
        const std::uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return n + std::countr_zero(diff) / 8;
            } else {
                return n + std::countl_zero(diff) / 8;
            }
        }
        n += 8;
    }
    while (n < max && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Multiplicative hash of the low `bytes` bytes of `v` into `bits` bits.
template <int bytes, int bits>
inline std::uint32_t hash_bytes(std::uint32_t v) {
    static_assert(bytes >= 3 && bytes <= 4 && bits > 0 && bits < 32);
    if constexpr (std::endian::native == std::endian::big) {
        v = (v << 24) | ((v << 8) & 0xFF0000U) | ((v >> 8) & 0xFF00U) | (v >> 24);
    }
    if constexpr (bytes == 3) {
        v <<= 8;  // the fourth byte drops out
    }
    return (v * 2654435761U) >> (32 - bits);
}

}  // namespace lzpt

#endif
