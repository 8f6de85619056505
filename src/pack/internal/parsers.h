// The parsers behind lzpt_pack_block. Each writes one block of LZPT_BLOCK_SIZE
// bytes as a single LZ chunk into `out` and returns the chunk's size, or 0 when
// it gave up because the chunk would not be smaller than the stored block.
#ifndef LZPT_PARSERS_H
#define LZPT_PARSERS_H

#include <cstddef>
#include <cstdint>

// Level 1: greedy, one candidate per position from a hash of 4 bytes.
std::size_t lzpt_parse_fast(const std::uint8_t* block, std::uint8_t* out);

// Levels 2 to 8: hash chains, greedy or lazy by level.
std::size_t lzpt_parse_lazy(const std::uint8_t* block, int level, std::uint8_t* out);

// Level 9: shortest path over the block in bits.
std::size_t lzpt_parse_optimal(const std::uint8_t* block, std::uint8_t* out);

#endif
