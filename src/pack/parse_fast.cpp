// Level 1 and the faster levels below it: a greedy parse that looks at one
// earlier position per byte, the last one whose first bytes hashed alike (4
// at level 1, more at the faster levels, which so find fewer and longer
// matches), in a table of 8,192 positions (16 KiB, on the stack). Positions
// are tried two at a time from one 8-byte load, read little-endian so that
// its low 4 bytes are the first position's on any machine; a long run without matches
// is skipped through in growing steps, its positions not hashed (sooner at
// the fastest level). A match is extended back over the bytes not yet coded,
// then forward 8 bytes at a time, as far as it goes: one match may become
// several tokens. The match's last two positions are hashed, the others
// inside it not. The first pair after a match is tried on its own, and
// there the match's distance again after one literal before the second
// position's candidate.
//
// The loop tests as few branches as it can: a candidate is taken or not on
// one test of its bytes and its distance together, and the flag byte of a
// group is closed without a branch.
#include "lz_writer.h"
#include "lzpt_byte_order.h"
#include "match.h"
#include "parsers.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace lzpt {

namespace {

constexpr int HASH_BITS = 13;

// What a level of this parser hashes, and how soon it skips.
struct Speed {
    int hashed;          // bytes hashed: 4, or 5 to 8
    std::uint32_t skip;  // every 2^skip pairs of misses in a row lengthen the step by 1
};

constexpr Speed LEVEL_1{4, 5};
constexpr Speed LEVEL_FAST_2{5, 5};
constexpr Speed LEVEL_FAST_3{6, 2};

// The last position a match search starts from, so that literals before a
// match may be copied 8 bytes at a time from the block.
constexpr std::int32_t LAST_START = LZPT_BLOCK_SIZE - 8;

// The chunk being written. The current group's flag bits are held here and
// stored after every item, so that closing a full group needs no branch.
struct FastWriter {
    std::uint8_t* out;      // next byte to write
    std::uint8_t* flag_at;  // flag byte of the current group
    unsigned flags;         // its bits so far
    unsigned items;         // items in the group, 0 to 7 between calls
};

// A token's two bytes, high byte first, in one store.
inline void store_token(std::uint8_t* to, unsigned token) {
    std::uint16_t bytes = static_cast<std::uint16_t>(token);
    if constexpr (std::endian::native == std::endian::little) {
        bytes = static_cast<std::uint16_t>((bytes << 8) | (bytes >> 8));
    }
    std::memcpy(to, &bytes, 2);
}

inline void copy8(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 8); }

// Stores the flag bits; after the eighth item of a group, opens the next.
inline void settle(FastWriter& w) {
    const unsigned full = w.items >> 3;  // 1 after the eighth item
    *w.flag_at = static_cast<std::uint8_t>(w.flags);
    w.flag_at += (w.out - w.flag_at) & -static_cast<std::ptrdiff_t>(full);
    w.out += full;
    w.flags &= full - 1;
    w.items &= 7;
}

// `n` literals from `p`. A run that ends in the current group or the next
// (most of them) takes two 8-byte copies and no branch on its length: the
// first copy fills the current group, the second the next group's first items
// after its flag byte (when the run ends in the current group, the second
// copy repeats the first). Longer runs go a group at a time first. Reads 8
// bytes from `p` and from each piece's start, none past the run's last
// literal + 8; stores up to 8 bytes past the last literal.
inline void put_literals(FastWriter& w, const std::uint8_t* p, std::int32_t n) {
    if (n == 0) {
        return;
    }
    while (static_cast<std::int32_t>(w.items) + n > 15) [[unlikely]] {
            const auto k = static_cast<std::int32_t>(8 - w.items);
            copy8(w.out, p);
            w.out += k;
            p += k;
            n -= k;
            w.items = 8;
            settle(w);
        }
    const unsigned room = 8 - w.items;
    const unsigned end = w.items + static_cast<unsigned>(n);  // 0 to 15
    const unsigned crossed = end >> 3;                        // 1 when the run fills the group
    const std::ptrdiff_t mask = -static_cast<std::ptrdiff_t>(crossed);
    const std::ptrdiff_t skip = static_cast<std::ptrdiff_t>(room) & mask;
    copy8(w.out, p);
    copy8(w.out + skip + static_cast<std::ptrdiff_t>(crossed), p + skip);
    *w.flag_at = static_cast<std::uint8_t>(w.flags);
    w.flag_at += (w.out + room - w.flag_at) & mask;
    w.flags &= crossed - 1;
    w.items = end & 7;
    w.out += n + static_cast<std::int32_t>(crossed);
}

inline void put_token(FastWriter& w, unsigned code, std::int32_t distance) {
    w.flags |= 1U << w.items;
    ++w.items;
    store_token(w.out, (code << 12) | static_cast<unsigned>(distance));
    w.out += 2;
    settle(w);
}

// Tokens for `length` (4 or more) bytes at `distance`, longest first, as
// lz_match_run codes them. Returns the 0 to 2 bytes left over.
inline std::int32_t put_match(FastWriter& w, std::int32_t length, std::int32_t distance) {
    if (length <= 16) {
        put_token(w, lz_length_code(length), distance);
        return 0;
    }
    for (; length >= 64; length -= 64) {
        put_token(w, lz_length_code(64), distance);
    }
    if (length >= 32) {
        put_token(w, lz_length_code(32), distance);
        length -= 32;
    }
    if (length >= 16) {
        put_token(w, lz_length_code(16), distance);
        length -= 16;
    }
    if (length >= LZ_MIN_MATCH) {
        put_token(w, lz_length_code(length), distance);
        length = 0;
    }
    return length;
}

// The most that `literals` literals and then a match of `length` bytes may
// store: the literals, 2 bytes a token, a flag byte per 8 items and one for
// a group begun, and the literals' overrun.
constexpr std::size_t worst_case(std::int32_t literals, std::int32_t length) {
    const auto l = static_cast<std::size_t>(literals);
    const std::size_t tokens = static_cast<std::size_t>(length) / 64 + 3;
    return l + 2 * tokens + (l + tokens) / 8 + 1 + 8;
}

// The hash of the first `hashed` bytes of the 8 in `bytes` (the first byte
// lowest), 5 to 8 of them.
template <int hashed>
inline std::uint32_t hash_wide(std::uint64_t bytes) {
    static_assert(hashed >= 5 && hashed <= 8);
    return static_cast<std::uint32_t>(((bytes << (64 - 8 * hashed)) * 0x9E3779B185EBCA87ULL) >> (64 - HASH_BITS));
}

// The hashes of positions `p` and `p + 1`, whose 8 bytes from `p` are `bytes`.
template <int hashed>
inline std::uint32_t hash_first(std::uint64_t bytes) {
    if constexpr (hashed == 4) {
        return hash_bytes<4, HASH_BITS>(static_cast<std::uint32_t>(bytes));
    } else {
        return hash_wide<hashed>(bytes);
    }
}

template <int hashed>
inline std::uint32_t hash_second(std::uint64_t bytes) {
    if constexpr (hashed == 4) {
        return hash_bytes<4, HASH_BITS>(static_cast<std::uint32_t>(bytes >> 8));
    } else {
        return hash_wide<hashed>(bytes >> 8);
    }
}

// True when `candidate` (below `at`, as every position in the table is)
// starts the same 4 bytes, `here`, and lies within the window.
inline bool matches(const std::uint8_t* block, std::int32_t candidate, std::int32_t at, std::uint32_t here) {
    static_assert(LZ_MAX_DISTANCE == (1 << 12) - 1);
    return ((get_le32(block + candidate) ^ here) | static_cast<std::uint32_t>((at - candidate) >> 12)) == 0;
}

template <Speed speed>
std::size_t parse(const std::uint8_t* block, std::uint8_t* out) {
    // Every entry is a position before the one searched: the table starts
    // with position 0, and the search with position 1.
    std::uint16_t last_seen[1 << HASH_BITS] = {};
    // The end marker takes a flag byte and 2 bytes; the chunk must stay
    // within PACKED_BLOCK_BOUND.
    const std::uint8_t* const room_end = out + PACKED_BLOCK_BOUND - 3;
    out[0] = LZPT_METHOD_LZ;
    FastWriter w{out + 2, out + 1, 0, 0};
    std::int32_t anchor = 0;  // the first byte not yet coded
    std::int32_t i = 1;
    std::int32_t candidate = -1;
    for (;;) {
        for (std::uint32_t misses = 0; candidate < 0 && i < LAST_START;
             i += 2 + static_cast<std::int32_t>(misses++ >> speed.skip)) {
            const std::uint64_t bytes = get_le64(block + i);
            const auto here0 = static_cast<std::uint32_t>(bytes);
            const auto here1 = static_cast<std::uint32_t>(bytes >> 8);
            const std::uint32_t h0 = hash_first<speed.hashed>(bytes);
            const std::uint32_t h1 = hash_second<speed.hashed>(bytes);
            const std::int32_t c0 = last_seen[h0];
            last_seen[h0] = static_cast<std::uint16_t>(i);
            const std::int32_t c1 = last_seen[h1];
            last_seen[h1] = static_cast<std::uint16_t>(i + 1);
            if (matches(block, c0, i, here0)) {
                candidate = c0;
                break;
            }
            if (matches(block, c1, i + 1, here1)) {
                candidate = c1;
                ++i;
                break;
            }
        }
        if (candidate < 0) {
            break;
        }
        const std::int32_t distance = i - candidate;
        std::int32_t start = i;
        const std::int32_t floor = std::max(anchor, distance);
        while (start > floor && block[start - 1] == block[start - 1 - distance]) [[unlikely]] {
                --start;
            }
        const std::int32_t length = i - start + 4 +
                                    match_length(block + candidate + 4, block + i + 4, LZPT_BLOCK_SIZE - i - 4);
        if (w.out + worst_case(start - anchor, length) > room_end) {
            return 0;
        }
        put_literals(w, block + anchor, start - anchor);
        const std::int32_t next = start + length - put_match(w, length, distance);
        // The match's last two positions get hashed too, from one load: a
        // later match often starts there.
        const std::int32_t inside = std::min(next - 2, LAST_START);
        const std::uint64_t tail = get_le64(block + inside);
        last_seen[hash_first<speed.hashed>(tail)] = static_cast<std::uint16_t>(inside);
        last_seen[hash_second<speed.hashed>(tail)] = static_cast<std::uint16_t>(inside + 1);
        i = next;
        anchor = next;
        candidate = -1;
        if (next < LAST_START) {
            // The first pair after the match, on its own: a match at its end;
            // else one literal, then 4 bytes or more at the match's distance
            // again; else the candidate of the byte after the end. Both
            // positions are hashed, as in the loop.
            const std::uint64_t bytes = get_le64(block + next);
            const auto here0 = static_cast<std::uint32_t>(bytes);
            const auto here1 = static_cast<std::uint32_t>(bytes >> 8);
            const std::uint32_t h0 = hash_first<speed.hashed>(bytes);
            const std::uint32_t h1 = hash_second<speed.hashed>(bytes);
            const std::int32_t c0 = last_seen[h0];
            last_seen[h0] = static_cast<std::uint16_t>(next);
            const std::int32_t c1 = last_seen[h1];
            last_seen[h1] = static_cast<std::uint16_t>(next + 1);
            i = next + 1;
            if (matches(block, c0, next, here0)) {
                i = next;
                candidate = c0;
            } else if (get_le32(block + i) == get_le32(block + i - distance)) {
                candidate = i - distance;
            } else if (matches(block, c1, i, here1)) {
                candidate = c1;
            } else {
                i = next + 2;
            }
        }
    }
    if (w.out + worst_case(LZPT_BLOCK_SIZE - anchor, 0) > room_end) {
        return 0;
    }
    // The last literals, one at a time: an 8-byte copy would read past the block.
    for (std::int32_t p = anchor; p < LZPT_BLOCK_SIZE; ++p) {
        *w.out++ = block[p];
        ++w.items;
        settle(w);
    }
    // The end marker, the group's last item: no group opens after it.
    *w.flag_at = static_cast<std::uint8_t>(w.flags | 1U << w.items);
    w.out[0] = 0;
    w.out[1] = 0;
    w.out += 2;
    return static_cast<std::size_t>(w.out - out);
}

}  // namespace

std::size_t parse_fast(const std::uint8_t* block, int level, std::uint8_t* out) {
    switch (level) {
        case -2:
            return parse<LEVEL_FAST_2>(block, out);
        case -3:
            return parse<LEVEL_FAST_3>(block, out);
        default:
            return parse<LEVEL_1>(block, out);
    }
}

}  // namespace lzpt
