// The LZ chunk method, called from the chunk frame after the method byte.
#ifndef LZPT_LZ_METHOD_H
#define LZPT_LZ_METHOD_H

#include <cstdint>

// Length of a match by its 4-bit code: code + 3, except 14 -> 32 and 15 -> 64.
inline constexpr std::int32_t lzpt_match_lengths[16] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Decodes an LZ chunk body from `src` up to `last` (the block's last compressed
// byte) into `dst`, which has `room` bytes of space and `window` bytes of
// earlier output of the same block before it. Stores the first byte after the
// chunk in `*end` and returns the bytes written, or 0 when the chunk is
// malformed: a match reaching before the window or a literal with no room.
// Reads nothing outside [src, last] and before the window; writes nothing
// outside [dst, dst + room), but may leave scratch bytes in that room past
// the bytes it returns (the next chunk writes over them).
std::int32_t lzpt_decode_lz(const std::uint8_t* src, const std::uint8_t* last, std::uint8_t* dst, std::int32_t room,
                            std::int32_t window, const std::uint8_t** end);

#endif
