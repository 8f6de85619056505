// The chunk loop of a block and the chunk frame with the stored method:
// lzpt_decode_block, which never prints and never allocates, and the same
// loop over a block found where its chunks end (lzpt_decode_block_extent).
#include "chunk.h"
#include "lz_method.h"
#include "lzpt.h"
#include "lzpt_block_extent.h"

#include <cstddef>
#include <cstring>

namespace {

std::int32_t decode_stored(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                           std::int32_t capacity, const std::uint8_t** end) {
    std::int32_t n = chunk[2] | (chunk[3] << 8);  // byte 1 is never read
    if (n > capacity) {
        n = capacity;
    }
    *end = chunk + LZPT_STORED_HEADER_SIZE + n;
    if (n > input_left - LZPT_STORED_HEADER_SIZE) {
        // The data would run past the block's compressed bytes: copy nothing,
        // and the block loop fails the block on the result 0.
        return 0;
    }
    std::memcpy(write_pos, chunk + LZPT_STORED_HEADER_SIZE, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

std::int32_t lzpt_chunk_decode(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                               std::int32_t capacity, const std::uint8_t** end) {
    *end = chunk + 1;
    const std::uint8_t method = chunk[0];
    if (method == LZPT_METHOD_STORED) {
        return decode_stored(chunk, input_left, write_pos, capacity, end);
    }
    if (method == LZPT_METHOD_LZ) {
        return lzpt_decode_lz(chunk + 1, chunk + input_left, write_pos, capacity, LZPT_BLOCK_SIZE - capacity, end);
    }
    return 0;
}

lzpt_status lzpt_decode_block(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::uint8_t* method) {
    if (dst == nullptr || (src == nullptr && size > 0)) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    if (size >= LZPT_MAX_BLOCK_INPUT) {
        return LZPT_STATUS_BAD_DATA;
    }

    const std::uint8_t* in = src;
    auto input_left = static_cast<std::int32_t>(size);
    std::int32_t capacity = LZPT_BLOCK_SIZE;
    // Up to 3 bytes after the last chunk are never decoded.
    while (input_left >= LZPT_STORED_HEADER_SIZE) {
        if (capacity <= 0) {
            return LZPT_STATUS_BAD_DATA;  // buffer full, more than 3 bytes left over
        }
        const std::uint8_t* end = in;
        const std::int32_t r = lzpt_chunk_decode(in, input_left, dst + (LZPT_BLOCK_SIZE - capacity), capacity, &end);
        if (r <= 0 || r > capacity) {
            if (in[0] != LZPT_METHOD_STORED && in[0] != LZPT_METHOD_LZ) {
                if (method != nullptr) {
                    *method = in[0];
                }
                return LZPT_STATUS_UNKNOWN_METHOD;
            }
            return LZPT_STATUS_BAD_DATA;
        }
        capacity -= r;
        const std::ptrdiff_t consumed = end - in;
        if (consumed > input_left) {
            return LZPT_STATUS_BAD_DATA;  // the chunk ended beyond the compressed bytes
        }
        input_left -= static_cast<std::int32_t>(consumed);
        in = end;
    }
    return capacity == 0 ? LZPT_STATUS_OK : LZPT_STATUS_SHORT_BLOCK;
}

int lzpt_decode_block_extent(const std::uint8_t* src, std::size_t size, std::uint64_t limit, std::uint8_t* dst,
                             lzpt_status* status, std::uint8_t* method, std::size_t* extent) {
    // The bytes decoded: the region's, when they are all at hand (its end is
    // then the decoder's end), else those at hand, where an outcome holds
    // only while it is met at least 2 bytes before their end (the decoder
    // reads an item only with 2 bytes left, and a block's input is far
    // from its limit there).
    constexpr std::size_t MOST_AT_HAND = std::size_t{LZPT_MAX_BLOCK_INPUT} - 64;
    bool whole = size >= limit;
    std::size_t n = whole ? static_cast<std::size_t>(limit) : size;
    if (n > MOST_AT_HAND) {
        n = MOST_AT_HAND;
        whole = false;
    }
    const std::uint8_t* const end = src + n;
    const auto decided = [&](lzpt_status s, std::uint64_t at) {
        *status = s;
        *extent = static_cast<std::size_t>(at);
        return 1;
    };
    std::uint64_t c = 0;  // the chunk's first byte
    std::int32_t capacity = LZPT_BLOCK_SIZE;
    for (;;) {
        if (capacity == 0) {
            return decided(LZPT_STATUS_OK, c);
        }
        // A chunk starts only with 4 bytes left in the region.
        if (limit - c < LZPT_STORED_HEADER_SIZE) {
            return decided(LZPT_STATUS_SHORT_BLOCK, c);
        }
        if (!whole && n - c < LZPT_STORED_HEADER_SIZE) {
            return 0;
        }
        const std::uint8_t* const chunk = src + c;
        std::uint8_t* const write_pos = dst + (LZPT_BLOCK_SIZE - capacity);
        if (chunk[0] == LZPT_METHOD_STORED) {
            std::int32_t length = chunk[2] | (chunk[3] << 8);  // byte 1 is never read
            length = length < capacity ? length : capacity;
            const auto data = static_cast<std::uint64_t>(length);
            // Data past the region copies nothing, and fails the block.
            if (length == 0 || data > limit - c - LZPT_STORED_HEADER_SIZE) {
                return decided(LZPT_STATUS_BAD_DATA, c + LZPT_STORED_HEADER_SIZE);
            }
            if (data > n - c - LZPT_STORED_HEADER_SIZE) {
                return 0;
            }
            std::memcpy(write_pos, chunk + LZPT_STORED_HEADER_SIZE, static_cast<std::size_t>(length));
            capacity -= length;
            c += LZPT_STORED_HEADER_SIZE + data;
            continue;
        }
        if (chunk[0] == LZPT_METHOD_LZ) {
            const std::uint8_t* chunk_end = chunk;
            const std::int32_t made = lzpt_decode_lz(chunk + 1, end, write_pos, capacity, LZPT_BLOCK_SIZE - capacity,
                                                     &chunk_end);
            const auto at = static_cast<std::uint64_t>(chunk_end - src);
            if (!whole && n - at < 2) {
                return 0;
            }
            if (made <= 0) {
                return decided(LZPT_STATUS_BAD_DATA, at);
            }
            capacity -= made;
            c = at;
            continue;
        }
        if (method != nullptr) {
            *method = chunk[0];
        }
        return decided(LZPT_STATUS_UNKNOWN_METHOD, c + 1);
    }
}
