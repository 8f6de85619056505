// Packing: the other direction, from plain bytes to LZPT blocks and containers.
#ifndef LZPT_PACK_H
#define LZPT_PACK_H

#include "lzpt_format.h"

#include <cstddef>
#include <cstdint>

// The levels, LZPT_LEVEL_MIN to LZPT_LEVEL_MAX, are in lzpt.h.

// A packed block never needs more than two stored chunks.
inline constexpr std::size_t LZPT_PACKED_BLOCK_BOUND = LZPT_BLOCK_SIZE + 8;

// A packer's working memory for one level (match finders and tables, up to
// about 600 KiB at level 9): allocated once and used for every block a thread
// packs. A level outside LZPT_LEVEL_MIN to LZPT_LEVEL_MAX counts as the
// nearest one in it. Returns null when there is no memory for it.
struct LzptPacker;
LzptPacker* lzpt_packer_new(int level);
void lzpt_packer_free(LzptPacker* packer);

// Packs one block of exactly LZPT_BLOCK_SIZE bytes into `out`, which has room
// for LZPT_PACKED_BLOCK_BOUND bytes, and returns the packed size;
// lzpt_decode_block restores the block. Allocates nothing and never fails: a
// block that does not pack smaller gives two stored chunks of
// LZPT_PACKED_BLOCK_BOUND bytes in all. One packer serves one thread at a time.
std::size_t lzpt_packer_pack(LzptPacker* packer, const std::uint8_t* block, std::uint8_t* out);

// One block at `level` with a packer of its own, for callers that pack a
// block now and then. Without memory for the packer the block is stored.
std::size_t lzpt_pack_block(const std::uint8_t* block, int level, std::uint8_t* out);

#endif
