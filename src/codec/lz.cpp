// LZ chunks: groups of a flag byte (bit 0 first; 0 = literal, 1 = match) and
// up to eight items. A match token is 2 bytes: length code in the high nibble
// of the first, a 12-bit distance in the rest; distance 0 ends the chunk.
// An item or flag byte is read only while at least 2 compressed bytes are left.
//
// Sizes: `capacity` is the room from the write position to the end of the
// block's output buffer; `end` is one past the block's last compressed byte.
//
// Two loops decode a chunk. The fast loop runs group by group while the input
// and the output have room for the worst case of a whole group, so its body
// checks no bounds: it copies in fixed 8- and 16-byte pieces that may write
// past the end of an item, though never past the room checked. The exact loop
// finishes near either end, item by item, as the format reads. Both loops stop
// at a group boundary only, so the switch between them changes nothing.
#include "lz_method.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace lzpt {

namespace {

// A copy stores fewer than this many bytes past the end of its item (a
// 3-byte match is stored as 32 bytes).
constexpr std::ptrdiff_t OVERRUN = 32;

// Input the fast loop may read from a group's flag byte: the flag byte, eight
// match tokens and an 8-byte literal load after them. With that much left,
// every item is also read by the format's rule (2 bytes left).
constexpr std::ptrdiff_t LITERAL_LOAD = 8;
constexpr std::ptrdiff_t FAST_INPUT = 1 + 2 * std::ptrdiff_t{GROUP_ITEMS} + LITERAL_LOAD;
// Output the fast loop may touch from a group's start: eight longest matches
// plus the overrun of the last copy.
constexpr std::ptrdiff_t FAST_ROOM = std::ptrdiff_t{GROUP_ITEMS} * LZPT_MAX_MATCH + OVERRUN;

// Distance 2 to 7 repeats a short pattern. After the first 4 bytes are copied
// one by one, bytes 4 to 7 are read from a multiple of the distance back that
// lands in what is written (PATTERN_STEP4), and from there on a multiple of
// the distance of at least 8 serves as the distance of 8-byte copies
// (PATTERN_STEP8). Any multiple of the distance reads the same pattern.
constexpr std::uint8_t PATTERN_STEP4[8] = {0, 0, 4, 6, 4, 5, 6, 7};
constexpr std::uint8_t PATTERN_STEP8[8] = {0, 0, 8, 9, 8, 10, 12, 14};

inline void copy8(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 8); }

// Copies a match of `length` (3 to 64) from `distance` (1 to 4,095) bytes back,
// equal to a forward byte-by-byte copy. Writes up to OVERRUN - 1 bytes past
// w + length, which the caller has room for.
inline void copy_match_wide(std::uint8_t* w, std::size_t distance, std::size_t length) {
    assert(distance >= 1 && distance <= LZPT_MAX_DISTANCE);
    assert(length >= LZPT_MIN_MATCH && length <= LZPT_MAX_MATCH);
    const std::uint8_t* from = w - distance;
    std::uint8_t* const stop = w + length;
    if (distance >= 8) {
        // Each piece reads only bytes stored before it, as distance >= 8.
        // Most matches are 16 bytes or shorter: 32 bytes in four fixed
        // pieces cost less than a test of the length; only 64 needs more.
        copy8(w, from);
        copy8(w + 8, from + 8);
        copy8(w + 16, from + 16);
        copy8(w + 24, from + 24);
        if (length > 32) {
            for (std::size_t k = 32; k < 64; k += 8) {
                copy8(w + k, from + k);
            }
        }
    } else if (distance == 1) {
        const std::uint8_t value = *from;
        do {
            std::memset(w, value, 16);
            w += 16;
        } while (w < stop);
    } else {
        w[0] = from[0];
        w[1] = from[1];
        w[2] = from[2];
        w[3] = from[3];
        std::memcpy(w + 4, w + 4 - PATTERN_STEP4[distance], 4);
        const std::size_t step = PATTERN_STEP8[distance];
        for (w += 8; w < stop; w += 8) {
            copy8(w, w - step);
        }
    }
}

// The format's own copy, for matches that end near the room's end.
inline void copy_match_exact(std::uint8_t* w, std::size_t distance, std::size_t length) {
    assert(distance >= 1 && distance <= LZPT_MAX_DISTANCE && length <= LZPT_MAX_MATCH);
    const std::uint8_t* from = w - distance;
    for (std::size_t i = 0; i < length; ++i) {
        w[i] = from[i];
    }
}

}  // namespace

namespace {

// A group's bytes at their most (a flag byte and eight match tokens) and the
// 2 the item rule wants after its last item: with that many at hand, the
// group decodes as it would with every later byte at hand too.
constexpr std::ptrdiff_t GROUP_AT_HAND = 1 + 2 * std::ptrdiff_t{GROUP_ITEMS} + 2;

// The chunk's decoder, `Failed` its result for a malformed chunk. `Part`:
// `end` is where the bytes at hand end, not the block's, and a group starts
// only with GROUP_AT_HAND of them; before one that may want more,
// `*suspended` is set and the bytes made so far are returned, `*chunk_end`
// at the group.
template <bool Part, std::int32_t Failed>
std::int32_t decode_lz(const std::uint8_t* src, const std::uint8_t* end, std::uint8_t* dst, std::int32_t capacity,
                       std::int32_t window, const std::uint8_t** chunk_end, bool* suspended) {
    const std::uint8_t* p = src;
    std::uint8_t* w = dst;
    std::uint8_t* const limit = dst + capacity;
    // A match may reach back to the window's start and no further.
    const auto reach = [&](const std::uint8_t* at) {
        return static_cast<std::size_t>(at - dst) + static_cast<std::size_t>(window);
    };
    // The result, with the invariant that holds at every exit.
    const auto finish = [&](std::int32_t produced) {
        assert(w <= limit && p <= end);
        *chunk_end = p;
        return produced;
    };

    while (end - p >= FAST_INPUT && limit - w >= FAST_ROOM) {
        [[maybe_unused]] const std::uint8_t* const group = p;
        // The flag bits with a stop bit above the eighth item.
        unsigned flags = *p++ | 0x100U;
        if (flags == 0x100U) {
            copy8(w, p);  // eight literals
            w += 8;
            p += 8;
            continue;
        }
        // A literal run, then a match token, until the stop bit is reached.
        // The run may be empty; at the group's end its copy stores 8 bytes
        // that the next group overwrites.
        for (;;) {
            const int literals = std::countr_zero(flags);
            assert(p + LITERAL_LOAD <= group + FAST_INPUT);
            copy8(w, p);
            w += literals;
            p += literals;
            flags >>= literals;
            if (flags == 1U) {
                break;
            }
            const std::size_t distance = (static_cast<std::size_t>(p[0] & 0x0FU) << 8) | p[1];
            const std::int32_t length = match_lengths[p[0] >> 4];
            p += 2;
            flags >>= 1;
            if (distance == 0) {
                return finish(static_cast<std::int32_t>(w - dst));
            }
            if (distance > reach(w)) {
                return finish(Failed);  // the match would start before the output buffer
            }
            copy_match_wide(w, distance, static_cast<std::size_t>(length));
            w += length;
        }
        assert(w <= limit - OVERRUN);
    }

    while (end - p >= 2) {
        if constexpr (Part) {
            if (end - p < GROUP_AT_HAND) {
                *suspended = true;
                return finish(static_cast<std::int32_t>(w - dst));
            }
        }
        const unsigned flags = *p++;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (end - p < 2) {
                break;
            }
            if ((flags & (1U << bit)) == 0) {
                if (w == limit) {
                    return finish(Failed);  // a literal with no room left
                }
                *w++ = *p++;
                continue;
            }
            const std::size_t distance = (static_cast<std::size_t>(p[0] & 0x0FU) << 8) | p[1];
            std::ptrdiff_t length = match_lengths[p[0] >> 4];
            p += 2;
            if (distance == 0) {
                return finish(static_cast<std::int32_t>(w - dst));
            }
            if (distance > reach(w)) {
                return finish(Failed);
            }
            if (limit - w >= length + OVERRUN) {
                copy_match_wide(w, distance, static_cast<std::size_t>(length));
            } else {
                if (length > limit - w) {
                    length = limit - w;  // a match is cut to the room left
                }
                copy_match_exact(w, distance, static_cast<std::size_t>(length));
            }
            w += length;
        }
    }
    if constexpr (Part) {
        *suspended = true;  // fewer than 2 at hand: the block's may go on
    }
    return finish(static_cast<std::int32_t>(w - dst));
}

}  // namespace

std::int32_t decode_lz_chunk(const std::uint8_t* src, const std::uint8_t* end, std::uint8_t* dst, std::int32_t capacity,
                             std::int32_t window, const std::uint8_t** chunk_end) {
    return decode_lz<false, 0>(src, end, dst, capacity, window, chunk_end, nullptr);
}

std::int32_t decode_lz_chunk_part(const std::uint8_t* src, const std::uint8_t* end, bool region_end, std::uint8_t* dst,
                                  std::int32_t capacity, std::int32_t window, const std::uint8_t** chunk_end,
                                  bool* suspended) {
    *suspended = false;
    return region_end ? decode_lz<false, -1>(src, end, dst, capacity, window, chunk_end, nullptr)
                      : decode_lz<true, -1>(src, end, dst, capacity, window, chunk_end, suspended);
}

}  // namespace lzpt
