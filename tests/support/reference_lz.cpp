#include "reference_lz.h"

#include "lzpt_codec.h"
#include "lzpt_format.h"

#include <cstddef>

using namespace lzpt;

namespace lzpt_test {

// Groups of a flag byte (bit 0 first; 0 = literal, 1 = match) and up to eight
// items. A match token is 2 bytes: length code in the high nibble of the
// first, a 12-bit distance in the rest; distance 0 ends the chunk. An item or
// flag byte is read only while at least 2 compressed bytes are left.
std::int32_t reference_decode_lz(const std::uint8_t* src, const std::uint8_t* last, std::uint8_t* dst,
                                 std::int32_t room, std::int32_t window, const std::uint8_t** end) {
    const std::uint8_t* p = src;
    std::uint8_t* w = dst;
    std::uint8_t* const limit = dst + room;
    while (p < last) {
        const unsigned flags = *p++;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (p >= last) {
                break;
            }
            if ((flags & (1U << bit)) == 0) {
                if (w == limit) {
                    *end = p;
                    return 0;  // a literal with no room left
                }
                *w++ = *p++;
                continue;
            }
            const unsigned distance = ((p[0] & 0x0FU) << 8) | p[1];
            std::int32_t length = match_lengths[p[0] >> 4];
            p += 2;
            if (distance == 0) {
                *end = p;
                return static_cast<std::int32_t>(w - dst);
            }
            if (distance > static_cast<std::uint32_t>(window + (w - dst))) {
                *end = p;
                return 0;  // the match would start before the output buffer
            }
            if (length > limit - w) {
                length = static_cast<std::int32_t>(limit - w);
            }
            const std::uint8_t* from = w - distance;
            for (std::int32_t i = 0; i < length; ++i) {
                w[i] = from[i];
            }
            w += length;
        }
    }
    *end = p;
    return static_cast<std::int32_t>(w - dst);
}

namespace {

// The chunk frame of decode_chunk with the reference LZ method; -1 for
// bad arguments, 0 for a chunk that fails the block.
std::int32_t reference_decode_chunk(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                                    std::int32_t capacity, const std::uint8_t** end) {
    if (input_left < 4 || capacity < 0 || capacity > LZPT_BLOCK_SIZE) {
        return -1;
    }
    *end = chunk + 1;
    if (chunk[0] == LZPT_METHOD_STORED) {
        std::int32_t n = chunk[2] | (chunk[3] << 8);
        if (n > capacity) {
            n = capacity;
        }
        *end = chunk + 4 + n;
        if (n > input_left - 4) {
            return 0;  // the data would run past the compressed bytes
        }
        for (std::int32_t i = 0; i < n; ++i) {
            write_pos[i] = chunk[4 + i];
        }
        return n;
    }
    if (chunk[0] == LZPT_METHOD_LZ) {
        return reference_decode_lz(chunk + 1, chunk + input_left - 1, write_pos, capacity, LZPT_BLOCK_SIZE - capacity,
                                   end);
    }
    return 0;  // not a method
}

}  // namespace

int reference_decompress_block(const std::uint8_t* compressed, std::int32_t compressed_count, std::uint8_t* output) {
    if (compressed_count < 0 || (compressed == nullptr && compressed_count > 0)) {
        return DECODE_ERROR;
    }
    const std::uint8_t* in = compressed;
    std::int32_t input_left = compressed_count;
    std::int32_t capacity = LZPT_BLOCK_SIZE;
    while (input_left > 3) {
        if (capacity <= 0) {
            return DECODE_ERROR;
        }
        const std::uint8_t* end = in;
        const std::int32_t r = reference_decode_chunk(in, input_left, output + (LZPT_BLOCK_SIZE - capacity), capacity,
                                                      &end);
        if (r <= 0 || r > capacity) {
            return DECODE_ERROR;
        }
        capacity -= r;
        const std::ptrdiff_t consumed = end - in;
        if (consumed > input_left) {
            return DECODE_ERROR;
        }
        input_left -= static_cast<std::int32_t>(consumed);
        in = end;
    }
    return capacity == 0 ? DECODE_OK : DECODE_SHORT_BLOCK;
}

}  // namespace lzpt_test
