// Level 1: a greedy parse that looks at one earlier position per byte, the
// last one whose first 4 bytes hashed alike. A long run without matches is
// skipped through in growing steps, its positions not hashed.
#include "lz_writer.h"
#include "match.h"
#include "parsers.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int HASH_BITS = 13;
constexpr std::int32_t SKIP_SHIFT = 5;  // every 32 misses in a row lengthen the step by 1
constexpr std::int32_t MAX_STEP = 16;   // literals per step stay within LZ_WRITER_SLACK

}  // namespace

std::size_t lzpt_parse_fast(const std::uint8_t* block, std::uint8_t* out) {
    std::uint16_t last_seen[1 << HASH_BITS] = {};
    LzWriter w;
    lz_begin(w, out);
    std::int32_t i = 0;
    std::int32_t misses = 0;
    while (i <= MATCH_LAST_START) {
        if (lz_full(w)) {
            return 0;
        }
        const std::uint32_t here = load32(block + i);
        const std::uint32_t h = hash_bytes<4, HASH_BITS>(here);
        const std::int32_t candidate = last_seen[h];
        last_seen[h] = static_cast<std::uint16_t>(i);
        const std::int32_t distance = i - candidate;
        if (distance >= 1 && distance <= LZ_MAX_DISTANCE && load32(block + candidate) == here) {
            const std::int32_t max = std::min(LZ_MAX_MATCH, LZPT_BLOCK_SIZE - i);
            const std::int32_t length = 4 + match_length(block + candidate + 4, block + i + 4, max - 4);
            const std::int32_t next = i + lz_match_run(w, length, distance);
            // A few positions inside the match get hashed too, its first and
            // its last two: later matches may start there. (Hashing them all
            // packs text about 0.3% smaller and a third slower.)
            for (const std::int32_t k : {i + 1, next - 2, next - 1}) {
                if (k > i && k <= MATCH_LAST_START) {
                    last_seen[hash_bytes<4, HASH_BITS>(load32(block + k))] = static_cast<std::uint16_t>(k);
                }
            }
            i = next;
            misses = 0;
            continue;
        }
        const std::int32_t step = std::min(MAX_STEP, 1 + (misses++ >> SKIP_SHIFT));
        for (const std::int32_t stop = std::min(i + step, LZPT_BLOCK_SIZE); i < stop; ++i) {
            lz_literal(w, block[i]);
        }
    }
    while (i < LZPT_BLOCK_SIZE) {
        lz_literal(w, block[i++]);
    }
    return lz_end(w);
}
