// Levels 2 to 8: hash chains searched to a depth that grows with the level.
// The lower levels take the longest match found (greedy); the higher ones
// first look one byte ahead and code a literal when the match starting there
// is longer (lazy matching).
#include "chain_finder.h"
#include "lz_writer.h"
#include "parsers.h"

#include <memory>
#include <new>

namespace {

struct LazyLevel {
    std::int32_t depth;  // candidates examined per search
    std::int32_t nice;   // a match this long ends the search
    bool lazy;           // look one byte ahead before taking a match
};

constexpr LazyLevel LEVELS[] = {
    {4, 16, false},    // 2
    {8, 32, false},    // 3
    {8, 16, true},     // 4
    {16, 32, true},    // 5
    {32, 64, true},    // 6
    {128, 64, true},   // 7
    {512, 64, true},   // 8
};

}  // namespace

std::size_t lzpt_parse_lazy(const std::uint8_t* block, int level, std::uint8_t* out) {
    const LazyLevel& params = LEVELS[level - 2];
    const std::unique_ptr<ChainFinder> finder(new (std::nothrow) ChainFinder);
    if (!finder) {
        return 0;
    }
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
        if (params.lazy && m.length < params.nice) {
            const Match next = chain_find(*finder, block, i + 1, params.depth, params.nice);
            if (next.length > m.length) {
                lz_literal(w, block[i]);
                ++i;
                m = next;
                continue;
            }
        }
        i += lz_match_run(w, m.length, m.distance);
        m = chain_find(*finder, block, i, params.depth, params.nice);
    }
    return lz_end(w);
}
