// The parsers behind lzpt_pack_block. Each writes one block of LZPT_BLOCK_SIZE
// bytes as a single LZ chunk into `out` and returns the chunk's size, or 0 when
// it gave up because the chunk would not be smaller than the stored block.
// They allocate nothing: the finders and tables come from the caller, who
// keeps them for a whole run.
#ifndef LZPT_PARSERS_H
#define LZPT_PARSERS_H

#include "chain_finder.h"
#include "tree_finder.h"

#include <cstddef>
#include <cstdint>

// The optimal parser's tables for one block.
struct OptimalWorkspace {
    TreeFinder finder;
    std::uint8_t longest[LZPT_BLOCK_SIZE];    // longest match starting at a position
    std::uint16_t distance[LZPT_BLOCK_SIZE];  // its distance
    std::uint32_t cost[LZPT_BLOCK_SIZE + 1];  // cheapest bits to reach a position
    std::uint8_t step[LZPT_BLOCK_SIZE + 1];   // length of the last item on that path (1: literal)
};

// Level 1: greedy, one candidate per position from a hash of 4 bytes.
std::size_t lzpt_parse_fast(const std::uint8_t* block, std::uint8_t* out);

// Levels 2 to 8: hash chains, greedy or lazy by level.
std::size_t lzpt_parse_lazy(const std::uint8_t* block, int level, ChainFinder& finder, std::uint8_t* out);

// Level 9: shortest path over the block in bits.
std::size_t lzpt_parse_optimal(const std::uint8_t* block, OptimalWorkspace& ws, std::uint8_t* out);

#endif
