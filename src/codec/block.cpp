// The chunk loop of a block and the chunk frame with the stored method:
// decode_block (lzpt.h's lzpt_decode_block), which never prints and never
// allocates, and the same loop over a block found where its chunks end
// (decode_block_part).
#include "chunk.h"
#include "lz_method.h"
#include "lzpt.h"
#include "lzpt_block_extent.h"
#include "lzpt_block_reader.h"
#include "lzpt_byte_order.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lzpt {

namespace {

std::int32_t decode_stored(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                           std::int32_t capacity, const std::uint8_t** end) {
    std::int32_t n = get_le16(chunk + 2);  // byte 1 is never read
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

std::int32_t decode_chunk_silent(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                                 std::int32_t capacity, const std::uint8_t** end) {
    *end = chunk + 1;
    const std::uint8_t method = chunk[0];
    if (method == LZPT_METHOD_STORED) {
        return decode_stored(chunk, input_left, write_pos, capacity, end);
    }
    if (method == LZPT_METHOD_LZ) {
        return decode_lz_chunk(chunk + 1, chunk + input_left, write_pos, capacity, LZPT_BLOCK_SIZE - capacity, end);
    }
    return 0;
}

namespace {

// The chunks of a block decoded from `src`, `size` bytes, into `dst`. With
// `used` the block may be followed by other bytes: decoding stops once the
// block is full, and `*used` says how many bytes its chunks took; without
// it, up to 3 bytes may follow the last chunk.
lzpt_status decode_chunks(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::uint8_t* method,
                          std::size_t* used) {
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
    while (input_left >= LZPT_STORED_HEADER_SIZE && (used == nullptr || capacity > 0)) {
        if (capacity <= 0) {
            return LZPT_STATUS_BAD_DATA;  // buffer full, more than 3 bytes left over
        }
        const std::uint8_t* end = in;
        const std::int32_t r = decode_chunk_silent(in, input_left, dst + (LZPT_BLOCK_SIZE - capacity), capacity, &end);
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
    if (used != nullptr) {
        *used = static_cast<std::size_t>(in - src);
    }
    return capacity == 0 ? LZPT_STATUS_OK : LZPT_STATUS_SHORT_BLOCK;
}

}  // namespace

lzpt_status decode_block(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::uint8_t* method) {
    return decode_chunks(src, size, dst, method, nullptr);
}

lzpt_status decode_block_front(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::size_t* used) {
    std::size_t taken = 0;
    const lzpt_status status = decode_chunks(src, size, dst, nullptr, &taken);
    *used = taken;
    return status;
}

int decode_block_part(BlockDecode& s, const std::uint8_t* src, std::size_t size, std::uint64_t limit, std::uint8_t* dst,
                      lzpt_status* status, std::uint8_t* method) {
    using Place = BlockDecode::Place;
    // The bytes decoded: the region's, when they are all at hand (its end is
    // then the decoder's end), else those at hand, short of which the decode
    // stops where they might not tell the outcome; never so many that the
    // scan's limit on a block's input comes into play.
    constexpr std::uint64_t MOST_INPUT = std::uint64_t{LZPT_MAX_BLOCK_INPUT} - 64;
    bool whole = size >= limit;
    std::uint64_t n = whole ? limit : size;
    if (s.at + n > MOST_INPUT) {
        n = s.at < MOST_INPUT ? MOST_INPUT - s.at : 0;
        whole = false;
    }
    const std::uint8_t* const end = src + n;
    const auto decided = [&](lzpt_status outcome, std::uint64_t at) {
        *status = outcome;
        s.at += at;
        return 1;
    };
    const auto stop = [&](std::uint64_t at) {
        s.at += at;
        return 0;
    };
    std::uint64_t c = 0;  // of the chunk (or the place in it) being decoded
    for (;;) {
        if (s.place == Place::InStored) {
            const std::uint8_t* const from = src + c;
            const auto k = static_cast<std::int32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(s.stored_left), n - c));
            std::memcpy(dst + (LZPT_BLOCK_SIZE - s.capacity + s.made), from, static_cast<std::size_t>(k));
            s.made += k;
            s.stored_left -= k;
            c += static_cast<std::uint64_t>(k);
            if (s.stored_left > 0) {
                return stop(c);
            }
            s.capacity -= s.made;
            s.place = Place::BetweenChunks;
        }
        if (s.place == Place::InLz) {
            std::uint8_t* const write_pos = dst + (LZPT_BLOCK_SIZE - s.capacity + s.made);
            const std::int32_t room = s.capacity - s.made;
            const std::int32_t window = LZPT_BLOCK_SIZE - room;
            const std::uint8_t* chunk_end = src + c;
            bool suspended = false;
            const std::int32_t made = decode_lz_chunk_part(src + c, end, whole, write_pos, room, window, &chunk_end,
                                                           &suspended);
            c = static_cast<std::uint64_t>(chunk_end - src);
            // A match before the window, a literal with no room, or a chunk
            // that made nothing fails the block.
            if (made < 0) {
                return decided(LZPT_STATUS_BAD_DATA, c);
            }
            s.made += made;
            if (suspended) {
                return stop(c);
            }
            if (s.made == 0) {
                return decided(LZPT_STATUS_BAD_DATA, c);
            }
            s.capacity -= s.made;
            s.place = Place::BetweenChunks;
        }
        if (s.capacity == 0) {
            return decided(LZPT_STATUS_OK, c);
        }
        // A chunk starts only with 4 bytes left in the region.
        if (limit - c < LZPT_STORED_HEADER_SIZE) {
            return decided(LZPT_STATUS_SHORT_BLOCK, c);
        }
        if (!whole && n - c < LZPT_STORED_HEADER_SIZE) {
            return stop(c);
        }
        const std::uint8_t* const chunk = src + c;
        if (chunk[0] == LZPT_METHOD_STORED) {
            std::int32_t length = get_le16(chunk + 2);  // byte 1 is never read
            length = std::min(length, s.capacity);
            // Data past the region copies nothing, and fails the block.
            if (length == 0 || static_cast<std::uint64_t>(length) > limit - c - LZPT_STORED_HEADER_SIZE) {
                return decided(LZPT_STATUS_BAD_DATA, c + LZPT_STORED_HEADER_SIZE);
            }
            s.place = Place::InStored;
            s.made = 0;
            s.stored_left = length;
            c += LZPT_STORED_HEADER_SIZE;
            continue;
        }
        if (chunk[0] == LZPT_METHOD_LZ) {
            s.place = Place::InLz;
            s.made = 0;
            c += 1;
            continue;
        }
        if (method != nullptr) {
            *method = chunk[0];
        }
        return decided(LZPT_STATUS_UNKNOWN_METHOD, c + 1);
    }
}

}  // namespace lzpt
