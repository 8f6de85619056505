// Level 9: the cheapest parse of the block in bits. A literal costs
// LZ_LITERAL_BITS and a token LZ_MATCH_BITS whatever its length or distance,
// so the longest match at a position (from an exhaustive search of the
// window) gives every token that can start there: each token length up to
// it, at its distance. A forward pass finds the cheapest cost to reach every
// position, a backward pass reads off the path.
#include "lz_writer.h"
#include "lzpt_format.h"
#include "parsers.h"
#include "tree_finder.h"

#include <algorithm>

std::size_t lzpt_parse_optimal(const std::uint8_t* block, OptimalWorkspace& workspace, std::uint8_t* out) {
    OptimalWorkspace* const ws = &workspace;
    tree_reset(ws->finder);
    for (std::int32_t i = 0; i < LZPT_BLOCK_SIZE; ++i) {
        const Match m = tree_insert(ws->finder, block, i);
        ws->longest[i] = static_cast<std::uint8_t>(m.length);
        ws->distance[i] = static_cast<std::uint16_t>(m.distance);
    }

    std::uint32_t* const cost = ws->cost;
    std::fill(cost + 1, cost + LZPT_BLOCK_SIZE + 1, UINT32_MAX);
    cost[0] = 0;
    for (std::int32_t i = 0; i < LZPT_BLOCK_SIZE; ++i) {
        const std::uint32_t literal = cost[i] + LZ_LITERAL_BITS;
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            ws->step[i + 1] = 1;
        }
        const std::uint32_t match = cost[i] + LZ_MATCH_BITS;
        for (const std::int32_t length : lzpt_match_lengths) {  // ascending
            if (length > ws->longest[i]) {
                break;
            }
            if (match < cost[i + length]) {
                cost[i + length] = match;
                ws->step[i + length] = static_cast<std::uint8_t>(length);
            }
        }
    }

    // Walk the path back, leaving at each start position the length of the
    // item that starts there (reusing `longest`, which is no longer needed).
    std::uint8_t* const item = ws->longest;
    for (std::int32_t end = LZPT_BLOCK_SIZE; end > 0;) {
        const std::int32_t length = ws->step[end];
        end -= length;
        item[end] = static_cast<std::uint8_t>(length);
    }

    LzWriter w;
    lz_begin(w, out);
    for (std::int32_t i = 0; i < LZPT_BLOCK_SIZE;) {
        if (lz_full(w)) {
            return 0;
        }
        const std::int32_t length = item[i];
        if (length == 1) {
            lz_literal(w, block[i]);
        } else {
            lz_match(w, length, ws->distance[i]);
        }
        i += length;
    }
    return lz_end(w);
}
