// The group step of the block-end scan: a table of the 256 flag bytes, and
// the step with it, scalar or with SSSE3 (pshufb gathers the tokens' bytes,
// psadbw sums their lengths).
#include "group_walk.h"

#include "lzpt_format.h"

#include <array>
#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LZPT_WALK_SSSE3 1
#include <immintrin.h>
#endif

namespace lzpt {

namespace {

// A group's shape for its flag byte. Offsets count from the flag byte.
struct GroupShape {
    std::uint8_t size;      // bytes, the flag byte included
    std::uint8_t literals;  // literal items
    std::uint8_t tokens;    // match tokens
    std::uint8_t at[8];     // each token's first byte, in order
    // From the 16 bytes after the flag byte: each token's first byte to
    // lanes 0-7 and its second to lanes 8-15, 0x80 (a zero) for no token.
    std::uint8_t gather[16];
    std::uint64_t lanes;  // 0xFF in each of the `tokens` low bytes
};

constexpr std::array<GroupShape, 256> make_shapes() {
    std::array<GroupShape, 256> shapes{};
    for (unsigned flags = 0; flags < 256; ++flags) {
        GroupShape g{};
        unsigned offset = 1;
        for (auto& lane : g.gather) {
            lane = 0x80;
        }
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((flags & (1U << bit)) == 0) {
                ++g.literals;
                ++offset;
                continue;
            }
            g.at[g.tokens] = static_cast<std::uint8_t>(offset);
            g.gather[g.tokens] = static_cast<std::uint8_t>(offset - 1);
            g.gather[8 + g.tokens] = static_cast<std::uint8_t>(offset);
            ++g.tokens;
            offset += 2;
        }
        g.size = static_cast<std::uint8_t>(offset);
        g.lanes = g.tokens == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * g.tokens);
        shapes[flags] = g;
    }
    return shapes;
}

constexpr std::array<GroupShape, 256> shapes = make_shapes();
static_assert(shapes[0].size == 9 && shapes[0].literals == 8 && shapes[255].size == WALK_GROUP &&
              shapes[255].tokens == 8 && shapes[0x81].at[1] == 9);

}  // namespace

std::size_t walk_groups_scalar(const std::uint8_t* p, const std::uint8_t* bound, std::int32_t* made,
                               std::int32_t made_limit) {
    const std::uint8_t* const start = p;
    std::int32_t m = *made;
    while (bound - p >= WALK_GROUP) {
        const GroupShape& g = shapes[*p];
        std::int32_t makes = g.literals;
        unsigned zero = 0;
        for (unsigned k = 0; k < g.tokens; ++k) {
            const std::uint8_t b0 = p[g.at[k]];
            const std::uint8_t b1 = p[g.at[k] + 1];
            makes += match_lengths[b0 >> 4];
            zero |= static_cast<unsigned>(((b0 & 0x0FU) | b1) == 0);
        }
        if (zero != 0 || makes > made_limit - m) {
            break;
        }
        m += makes;
        p += g.size;
    }
    *made = m;
    return static_cast<std::size_t>(p - start);
}

#ifdef LZPT_WALK_SSSE3

namespace {

alignas(16) constexpr std::uint8_t length_lanes[16] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};
static_assert(length_lanes[15] == match_lengths[15] && length_lanes[14] == match_lengths[14]);

__attribute__((target("ssse3,popcnt"))) std::size_t walk_ssse3(const std::uint8_t* p, const std::uint8_t* bound,
                                                               std::int32_t* made, std::int32_t made_limit) {
    const std::uint8_t* const start = p;
    std::int32_t m = *made;
    const __m128i lengths = _mm_load_si128(reinterpret_cast<const __m128i*>(length_lanes));
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    while (bound - p >= WALK_GROUP) {
        const unsigned flags = *p;
        const GroupShape& g = shapes[flags];
        const __m128i items = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i picked = _mm_shuffle_epi8(items, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.gather)));
        // Lanes 0-7: the tokens' length codes, then their lengths; the lanes
        // past the last token are dropped by the mask of `tokens` lanes.
        const __m128i codes = _mm_and_si128(_mm_srli_epi16(picked, 4), low_nibbles);
        const __m128i token_lanes = _mm_cvtsi64_si128(static_cast<long long>(g.lanes));
        const __m128i token_lengths = _mm_and_si128(_mm_shuffle_epi8(lengths, codes), token_lanes);
        // A distance: the first byte's low nibble with the second byte.
        const __m128i distance = _mm_or_si128(_mm_and_si128(picked, low_nibbles), _mm_srli_si128(picked, 8));
        const unsigned zero_distance = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(distance, zero), token_lanes)));
        const std::int32_t makes = g.literals + _mm_cvtsi128_si32(_mm_sad_epu8(token_lengths, zero));
        if (zero_distance != 0 || makes > made_limit - m) {
            break;
        }
        m += makes;
        // The next group from the flag byte itself (a byte per literal, two
        // per token): the chain from one group's start to the next is then a
        // load and a count, not two loads.
        p += 9 + std::popcount(flags);
    }
    *made = m;
    return static_cast<std::size_t>(p - start);
}

bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    return yes;
}

}  // namespace

std::size_t walk_groups(const std::uint8_t* p, const std::uint8_t* bound, std::int32_t* made, std::int32_t made_limit) {
    return has_ssse3() ? walk_ssse3(p, bound, made, made_limit) : walk_groups_scalar(p, bound, made, made_limit);
}

#else

std::size_t walk_groups(const std::uint8_t* p, const std::uint8_t* bound, std::int32_t* made, std::int32_t made_limit) {
    return walk_groups_scalar(p, bound, made, made_limit);
}

#endif

}  // namespace lzpt
