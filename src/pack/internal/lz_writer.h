// Writes one LZ chunk: the method byte, then groups of a flag byte (bit 0
// first; 1 = match token) and up to eight items, closed by the end marker 00 00.
#ifndef LZPT_LZ_WRITER_H
#define LZPT_LZ_WRITER_H

#include "lzpt_format.h"
#include "lzpt_pack.h"

#include <cstddef>
#include <cstdint>

namespace lzpt {

inline constexpr std::int32_t LZ_MIN_MATCH = LZPT_MIN_MATCH;
inline constexpr std::int32_t LZ_MAX_MATCH = LZPT_MAX_MATCH;
inline constexpr std::int32_t LZ_MAX_DISTANCE = LZPT_MAX_DISTANCE;

// Bits an item costs, its share of a flag byte included.
inline constexpr std::uint32_t LZ_LITERAL_BITS = 9;
inline constexpr std::uint32_t LZ_MATCH_BITS = 17;

// One token says 3 to 16, 32 or 64 bytes.
constexpr bool lz_token_length(std::int32_t length) {
    return (length >= LZ_MIN_MATCH && length <= 16) || length == 32 || length == 64;
}

// The longest length one token can say that is not above `length` (>= 3).
constexpr std::int32_t lz_longest_token(std::int32_t length) {
    return length >= 64 ? 64 : length >= 32 ? 32 : length >= 16 ? 16 : length;
}

constexpr unsigned lz_length_code(std::int32_t length) {
    return length == 64 ? 15U : length == 32 ? 14U : static_cast<unsigned>(length - LZ_MIN_MATCH);
}

constexpr bool lz_codes_match_decoder() {
    for (std::int32_t length = 0; length <= LZ_MAX_MATCH; ++length) {
        if (lz_token_length(length) && match_lengths[lz_length_code(length)] != length) {
            return false;
        }
    }
    return true;
}
static_assert(lz_codes_match_decoder());

struct LzWriter {
    std::uint8_t* start;
    std::uint8_t* out;    // next byte to write
    std::uint8_t* flags;  // flag byte of the current group
    unsigned bit;         // next flag bit; 8 when the group is full
    const std::uint8_t* limit;
};

// What one step of a parser writes at most (a literal and a few tokens with
// their flag bytes), plus the end marker with a flag byte of its own.
inline constexpr std::size_t LZ_WRITER_SLACK = 48;

inline void lz_begin(LzWriter& w, std::uint8_t* out) {
    w.start = out;
    out[0] = LZPT_METHOD_LZ;
    w.out = out + 1;
    w.flags = out;
    w.bit = 8;
    w.limit = out + PACKED_BLOCK_BOUND - LZ_WRITER_SLACK;
}

// Parsers check this before each step and give up once it holds: the chunk
// would then be no smaller than the stored block, and another step might not
// fit in PACKED_BLOCK_BOUND.
inline bool lz_full(const LzWriter& w) { return w.out > w.limit; }

inline void lz_item(LzWriter& w, bool match) {
    if (w.bit == 8) {
        w.flags = w.out++;
        *w.flags = 0;
        w.bit = 0;
    }
    if (match) {
        *w.flags = static_cast<std::uint8_t>(*w.flags | (1U << w.bit));
    }
    ++w.bit;
}

inline void lz_literal(LzWriter& w, std::uint8_t byte) {
    lz_item(w, false);
    *w.out++ = byte;
}

// One token: `length` is a token length, `distance` 1 to LZ_MAX_DISTANCE.
inline void lz_match(LzWriter& w, std::int32_t length, std::int32_t distance) {
    lz_item(w, true);
    w.out[0] = static_cast<std::uint8_t>((lz_length_code(length) << 4) | static_cast<unsigned>(distance >> 8));
    w.out[1] = static_cast<std::uint8_t>(distance & 0xFF);
    w.out += 2;
}

// Tokens for a match of `length` (3 to LZ_MAX_MATCH) at `distance`, longest
// first: 20 becomes 16 + 4. Returns the bytes covered; up to 2 may be left over
// (17 = 16 + 1) for the parser to code otherwise.
inline std::int32_t lz_match_run(LzWriter& w, std::int32_t length, std::int32_t distance) {
    std::int32_t covered = 0;
    while (length - covered >= LZ_MIN_MATCH) {
        const std::int32_t token = lz_longest_token(length - covered);
        lz_match(w, token, distance);
        covered += token;
    }
    return covered;
}

// Closes the chunk with the end marker, so that its last byte is never read
// as a literal or a flag byte. Returns the chunk's size.
inline std::size_t lz_end(LzWriter& w) {
    lz_item(w, true);
    w.out[0] = 0;
    w.out[1] = 0;
    w.out += 2;
    return static_cast<std::size_t>(w.out - w.start);
}

}  // namespace lzpt

#endif
