// The LZPT format's constants, shared by the decoder and the packer. The
// scalar ones live in the public header; this adds what C cannot say as well.
#ifndef LZPT_FORMAT_H
#define LZPT_FORMAT_H

#include "lzpt.h"

#include <cstdint>

namespace lzpt {

inline constexpr char HEADER_MAGIC[4] = {'T', 'P', 'Z', 'L'};

// Items of an LZ chunk that one flag byte describes.
inline constexpr std::int32_t GROUP_ITEMS = 8;

// Length of a match by its 4-bit code: code + 3, except 14 -> 32 and 15 -> 64.
inline constexpr std::int32_t match_lengths[16] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

static_assert(match_lengths[0] == LZPT_MIN_MATCH && match_lengths[15] == LZPT_MAX_MATCH);
static_assert(LZPT_MAX_DISTANCE == 0xFFF, "a match token holds a 12-bit distance");
static_assert(LZPT_BLOCK_SIZE - 1 == 0xFFFF, "a stored chunk's 16-bit length holds one byte less than a block");

}  // namespace lzpt

#endif
