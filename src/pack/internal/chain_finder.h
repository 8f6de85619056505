// Hash chains over the window: for a position, the earlier positions whose
// first 3 bytes hash alike, most recent first, back to LZ_MAX_DISTANCE.
#ifndef LZPT_CHAIN_FINDER_H
#define LZPT_CHAIN_FINDER_H

#include "lz_writer.h"
#include "match.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace lzpt {

inline constexpr int CHAIN_HASH_BITS = 14;

struct ChainFinder {
    std::int32_t head[1 << CHAIN_HASH_BITS];
    // Indexed by position modulo the window; an entry stays valid while its
    // position is within LZ_MAX_DISTANCE of the search.
    std::int32_t prev[LZ_MAX_DISTANCE + 1];
    std::int32_t inserted;  // positions below this are in the chains
};

inline void chain_reset(ChainFinder& f) {
    std::fill(std::begin(f.head), std::end(f.head), NO_POSITION);
    f.inserted = 0;
}

inline void chain_insert_until(ChainFinder& f, const std::uint8_t* block, std::int32_t end) {
    end = std::min(end, MATCH_LAST_START + 1);
    for (std::int32_t p = f.inserted; p < end; ++p) {
        const std::uint32_t h = hash_bytes<3, CHAIN_HASH_BITS>(load32(block + p));
        f.prev[p & LZ_MAX_DISTANCE] = f.head[h];
        f.head[h] = p;
    }
    f.inserted = std::max(f.inserted, end);
}

// The longest match for position `i` (at most LZ_MAX_MATCH bytes) among up to
// `depth` candidates; stops early at `nice` bytes. Inserts the positions
// before `i` first.
inline Match chain_find(ChainFinder& f, const std::uint8_t* block, std::int32_t i, std::int32_t depth,
                        std::int32_t nice) {
    Match best{0, 0};
    if (i > MATCH_LAST_START) {
        return best;
    }
    chain_insert_until(f, block, i);
    const std::int32_t max = std::min(LZ_MAX_MATCH, LZPT_BLOCK_SIZE - i);
    nice = std::min(nice, max);
    const std::int32_t window_start = i - LZ_MAX_DISTANCE;
    const std::uint8_t* const here = block + i;
    std::int32_t best_length = LZ_MIN_MATCH - 1;
    std::int32_t candidate = f.head[hash_bytes<3, CHAIN_HASH_BITS>(load32(here))];
    while (candidate >= window_start && depth-- > 0) {
        const std::uint8_t* const there = block + candidate;
        // Only a candidate that also agrees at the current best length can beat it.
        if (there[best_length] == here[best_length]) {
            const std::int32_t length = match_length(there, here, max);
            if (length > best_length) {
                best_length = length;
                best.distance = i - candidate;
                if (length >= nice) {
                    break;
                }
            }
        }
        candidate = f.prev[candidate & LZ_MAX_DISTANCE];
    }
    if (best.distance != 0) {
        best.length = best_length;
    }
    return best;
}

}  // namespace lzpt

#endif
