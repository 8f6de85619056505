// LZ chunks: groups of a flag byte (bit 0 first; 0 = literal, 1 = match) and
// up to eight items. A match token is 2 bytes: length code in the high nibble
// of the first, a 12-bit distance in the rest; distance 0 ends the chunk.
// An item or flag byte is read only while at least 2 compressed bytes are left.
#include "lz_method.h"

std::int32_t lzpt_decode_lz(const std::uint8_t* src, const std::uint8_t* last, std::uint8_t* dst,
                            std::int32_t room, std::int32_t window, const std::uint8_t** end) {
    const std::uint8_t* p = src;
    std::uint8_t* w = dst;
    std::uint8_t* const limit = dst + room;
    while (p < last) {
        const unsigned flags = *p++;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (p >= last) {
                break;
            }
            if ((flags & (1U << bit)) == 0) {
                if (w == limit) {
                    *end = p;
                    return 0;  // a literal with no room left
                }
                *w++ = *p++;
                continue;
            }
            const unsigned distance = ((p[0] & 0x0FU) << 8) | p[1];
            std::int32_t length = lzpt_match_lengths[p[0] >> 4];
            p += 2;
            if (distance == 0) {
                *end = p;
                return static_cast<std::int32_t>(w - dst);
            }
            if (distance > static_cast<std::uint32_t>(window + (w - dst))) {
                *end = p;
                return 0;  // the match would start before the output buffer
            }
            if (length > limit - w) {
                length = static_cast<std::int32_t>(limit - w);
            }
            const std::uint8_t* from = w - distance;
            for (std::int32_t i = 0; i < length; ++i) {
                w[i] = from[i];
            }
            w += length;
        }
    }
    *end = p;
    return static_cast<std::int32_t>(w - dst);
}
