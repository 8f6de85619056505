// Decoding a block that arrives in pieces, with nothing telling its size:
// each piece decoded straight from where it lies, the block ending where its
// chunks end (the one that fills its LZPT_BLOCK_SIZE bytes). The ending rules
// are those of the chunk scan (src/engine/block_scan.h): the decoder's "end
// of the block's bytes" is the end of the region blocks may lie in, and an
// LZ chunk that fills the block goes on, copying nothing, as far as the
// decoder takes it (its end marker, or 2 bytes before the region's end).
//
// Near the end of a piece the bytes at hand may not tell what the decoder
// does (whether 2 bytes are left, whether a stored chunk's data is all
// there): the decode stops short of it, at a place the scan can take up
// (between chunks, before an LZ group's flag byte, in a stored chunk's
// data), and goes on from there once the scan has passed over the seam.
#ifndef LZPT_BLOCK_EXTENT_H
#define LZPT_BLOCK_EXTENT_H

#include "lzpt.h"

#include <cstddef>
#include <cstdint>

namespace lzpt {

// Where a block's decode stands.
struct BlockDecode {
    enum class Place : std::uint8_t {
        BetweenChunks,
        InLz,      // before a flag byte of the LZ chunk, `made` bytes made
        InStored,  // in a stored chunk's data: `made` bytes copied, `stored_left` to come
    };
    std::uint64_t at = 0;                     // bytes of the block taken
    std::int32_t capacity = LZPT_BLOCK_SIZE;  // output room at the current chunk's start
    Place place = Place::BetweenChunks;
    std::int32_t made = 0;
    std::int32_t stored_left = 0;
};

// Decodes the block from where `state` stands: its bytes from `state.at` on
// are at `src`, `size` of them at hand, of a region that holds `limit` >=
// `size` from there. `dst` is the block's output (LZPT_BLOCK_SIZE bytes,
// what was made before kept). Returns 1 when the bytes at hand decide the
// block: `*status` is then LZPT_STATUS_OK with the block whole in `dst`, or
// the status the chunk scan fails it with (and `*method` for
// LZPT_STATUS_UNKNOWN_METHOD), and `state.at` the bytes the scan takes of it
// (its size; on failure, up to where it failed). Returns 0 when the decode
// stopped short of bytes it may want: `state` tells where, fewer than 19
// bytes before the end of those at hand (none in a stored chunk's data).
// Reads nothing past `size` bytes; never decodes a block's input past 2 GiB
// less 64 bytes.
int decode_block_part(BlockDecode& state, const std::uint8_t* src, std::size_t size, std::uint64_t limit,
                      std::uint8_t* dst, lzpt_status* status, std::uint8_t* method);

}  // namespace lzpt

#endif
