// Decoding a block that lies at the start of a run of bytes, with nothing
// telling its size: the block is decoded straight from the bytes in hand and
// ends where its chunks end, the one that fills its LZPT_BLOCK_SIZE bytes.
// The ending rules are those of the chunk scan (src/engine/block_scan.h):
// the decoder's "end of the block's bytes" is the end of the region blocks
// may lie in, `limit` bytes from the first, of which the first `size` are at
// hand; an LZ chunk that fills the block goes on, copying nothing, as far as
// the decoder takes it (its end marker, or 2 bytes before the region's end).
#ifndef LZPT_BLOCK_EXTENT_H
#define LZPT_BLOCK_EXTENT_H

#include "lzpt.h"

#include <cstddef>
#include <cstdint>

// Decodes the block whose first `size` bytes (of a region of `limit` >=
// `size` bytes) are at `src` into `dst` (LZPT_BLOCK_SIZE bytes). Returns 1
// when the bytes at hand decide it: `*status` is then LZPT_STATUS_OK with the
// block whole in `dst`, or the status the chunk scan fails it with (and
// `*method` for LZPT_STATUS_UNKNOWN_METHOD), and `*extent` the bytes the scan
// takes of it (the block's size; on failure, up to where it failed). Returns
// 0, with `*status`, `*extent` and `dst` scratch, when the outcome may depend
// on bytes past `size`: the scan, given the bytes as they come, decides it.
// Reads nothing past `size` bytes; never decodes more than
// LZPT_MAX_BLOCK_INPUT bytes.
int lzpt_decode_block_extent(const std::uint8_t* src, std::size_t size, std::uint64_t limit, std::uint8_t* dst,
                             lzpt_status* status, std::uint8_t* method, std::size_t* extent);

#endif
