// The LZ chunk method, called from the chunk frame after the method byte.
#ifndef LZPT_LZ_METHOD_H
#define LZPT_LZ_METHOD_H

#include "lzpt_format.h"

#include <cstdint>

namespace lzpt {

// Decodes an LZ chunk body from `src` up to `end` (one past the block's last
// compressed byte) into `dst`, which has `capacity` bytes of room and `window`
// bytes of earlier output of the same block before it. Stores the first byte
// after the chunk in `*chunk_end` and returns the bytes written, or 0 when the
// chunk is malformed: a match reaching before the window or a literal with no
// room. Reads nothing outside [src, end) and before the window; writes nothing
// outside [dst, dst + capacity), but may leave scratch bytes in that room past
// the bytes it returns (the next chunk writes over them).
std::int32_t decode_lz_chunk(const std::uint8_t* src, const std::uint8_t* end, std::uint8_t* dst, std::int32_t capacity,
                             std::int32_t window, const std::uint8_t** chunk_end);

// decode_lz_chunk, resumable, for a chunk whose bytes arrive in pieces; -1
// for a malformed chunk (0 is a part that made nothing). With `region_end`,
// `end` is the block's end, as for decode_lz_chunk. Otherwise it is where the
// bytes at hand end, and the block's may go on: a group is decoded only
// while 19 bytes (the most a group takes, and 2) are at hand from its flag
// byte, so that it decodes as with all of the block's. Before one that
// starts with fewer, `*suspended` is set, `*chunk_end` stands at its flag
// byte and the bytes made so far are returned: the chunk goes on from there,
// those bytes part of its window.
std::int32_t decode_lz_chunk_part(const std::uint8_t* src, const std::uint8_t* end, bool region_end, std::uint8_t* dst,
                                  std::int32_t capacity, std::int32_t window, const std::uint8_t** chunk_end,
                                  bool* suspended);

}  // namespace lzpt

#endif
