// Levels 2 to 8: hash chains searched to a depth that grows with the level.
// The lower levels take the longest match found (greedy); the higher ones
// first look one byte ahead and code a literal when a token starting there
// would cover more (lazy matching).
//
// A match is coded one token at a time, and the search starts anew after it:
// a 20-byte match becomes a 16-byte token, and from there the next search
// may find something longer than the 4 bytes left of it.
#include "chain_finder.h"
#include "lz_writer.h"
#include "parsers.h"

namespace lzpt {

namespace {

struct LazyLevel {
    std::int32_t depth;  // candidates examined per search
    std::int32_t nice;   // a match this long ends the search
    bool lazy;           // look one byte ahead before taking a match
};

constexpr LazyLevel LEVELS[] = {
    {4, 16, false},   // 2
    {8, 32, false},   // 3
    {8, 32, true},    // 4
    {16, 64, true},   // 5
    {32, 64, true},   // 6
    {128, 64, true},  // 7
    {512, 64, true},  // 8
};

}  // namespace

std::size_t parse_lazy(const std::uint8_t* block, int level, ChainFinder& chains, std::uint8_t* out) {
    const LazyLevel& params = LEVELS[level - 2];
    ChainFinder* const finder = &chains;
    chain_reset(*finder);
    LzWriter w;
    lz_begin(w, out);
    std::int32_t i = 0;
    Match m = chain_find(*finder, block, i, params.depth, params.nice);
    while (i < LZPT_BLOCK_SIZE) {
        if (lz_full(w)) {
            return 0;
        }
        if (m.length < LZ_MIN_MATCH) {
            lz_literal(w, block[i]);
            ++i;
            m = chain_find(*finder, block, i, params.depth, params.nice);
            continue;
        }
        const std::int32_t token = lz_longest_token(m.length);
        if (params.lazy && m.length < params.nice) {
            const Match next = chain_find(*finder, block, i + 1, params.depth, params.nice);
            if (lz_longest_token(next.length) > token) {
                lz_literal(w, block[i]);
                ++i;
                m = next;
                continue;
            }
        }
        lz_match(w, token, m.distance);
        i += token;
        m = chain_find(*finder, block, i, params.depth, params.nice);
    }
    return lz_end(w);
}

}  // namespace lzpt
