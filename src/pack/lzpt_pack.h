// Packing: the other direction, from plain bytes to LZPT blocks and containers.
#ifndef LZPT_PACK_H
#define LZPT_PACK_H

#include "lzpt_format.h"
#include "lzpt_owned.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lzpt {

// The levels, LZPT_LEVEL_MIN to LZPT_LEVEL_MAX, are in lzpt.h.

// A packed block never needs more than two stored chunks.
inline constexpr std::size_t PACKED_BLOCK_BOUND = LZPT_BLOCK_SIZE + 8;

// The packer, lzpt_packer, is public (lzpt.h): a level and its working
// memory, allocated once and used for every block a thread packs.
// PackerPtr (lzpt_owned.h) frees one when it goes.

// Packs one block of exactly LZPT_BLOCK_SIZE bytes into `out`, which has room
// for PACKED_BLOCK_BOUND bytes, and returns the packed size (the
// library's lzpt_packer_encode_block with the room known);
// lzpt_decode_block restores the block. Allocates nothing and never fails: a
// block that does not pack smaller gives two stored chunks of
// PACKED_BLOCK_BOUND bytes in all. One packer serves one thread at a time.
std::size_t packer_pack(lzpt_packer* packer, const std::uint8_t* block, std::uint8_t* out);

// One block at `level` with a packer of its own, for callers that pack a
// block now and then. Without memory for the packer the block is stored.
std::size_t pack_block(const std::uint8_t* block, int level, std::uint8_t* out);

}  // namespace lzpt

#endif
