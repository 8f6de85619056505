// Packing: the other direction, from plain bytes to LZPT blocks and containers.
#ifndef LZPT_PACK_H
#define LZPT_PACK_H

#include "lzpt_format.h"

#include <cstddef>
#include <cstdint>

// The levels, LZPT_LEVEL_MIN to LZPT_LEVEL_MAX, are in lzpt.h.

// A packed block never needs more than two stored chunks.
inline constexpr std::size_t LZPT_PACKED_BLOCK_BOUND = LZPT_BLOCK_SIZE + 8;

// Packs one block of exactly LZPT_BLOCK_SIZE bytes at `level` (LZPT_LEVEL_MIN
// to LZPT_LEVEL_MAX) into `out`, which has room for LZPT_PACKED_BLOCK_BOUND
// bytes. Returns the packed size; lzpt_decompress_block restores the block.
// A level outside that range counts as the nearest one in it. Never fails: a
// block that does not pack smaller (or no working memory) gives two stored
// chunks of LZPT_PACKED_BLOCK_BOUND bytes in all.
std::size_t lzpt_pack_block(const std::uint8_t* block, int level, std::uint8_t* out);

#endif
