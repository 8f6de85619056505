// The parsers behind pack_block. Each writes one block of LZPT_BLOCK_SIZE
// bytes into `out` (levels 1 to 8 as a single LZ chunk, level 9 as the stored
// and LZ chunks of its path) and returns the bytes written, or 0 when it gave
// up because they would not be fewer than the stored block's.
// They allocate nothing: the finders and tables come from the caller, who
// keeps them for a whole run.
#ifndef LZPT_PARSERS_H
#define LZPT_PARSERS_H

#include "chain_finder.h"
#include "tree_finder.h"

#include <cstddef>
#include <cstdint>

namespace lzpt {

// The optimal parser's tables for one block (672 KiB).
struct OptimalWorkspace {
    TreeFinder finder;
    std::uint8_t longest[LZPT_BLOCK_SIZE];    // longest match starting at a position; then the items of the path
    std::uint16_t distance[LZPT_BLOCK_SIZE];  // its distance
    std::uint32_t cost[LZPT_BLOCK_SIZE + 1];  // cheapest bits to reach a position inside an LZ chunk
    std::uint8_t step[LZPT_BLOCK_SIZE + 1];   // the last item on that path: its length, and whether a token
    // How the cheapest path with every chunk closed at a position got there;
    // then also where each chunk of the path starts.
    std::uint8_t closed[LZPT_BLOCK_SIZE + 1];
};

// Level 1, and the faster levels -2 and -3 (LZPT_LEVEL_FASTEST): greedy,
// one candidate per position from a hash of 4 bytes (5 and 6 below level 1).
std::size_t parse_fast(const std::uint8_t* block, int level, std::uint8_t* out);

// Levels 2 to 8: hash chains, greedy or lazy by level.
std::size_t parse_lazy(const std::uint8_t* block, int level, ChainFinder& finder, std::uint8_t* out);

// Level 9: shortest path over the block in bits, through stored and LZ
// chunks; writes the chunks of that path, one after another.
std::size_t parse_optimal(const std::uint8_t* block, OptimalWorkspace& ws, std::uint8_t* out);

}  // namespace lzpt

#endif
