// Writes one stored chunk: the method byte, a byte the decoder never reads,
// the 16-bit length (low byte first) and the bytes.
#ifndef LZPT_STORED_WRITER_H
#define LZPT_STORED_WRITER_H

#include "lzpt_byte_order.h"
#include "lzpt_format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lzpt {

inline constexpr std::size_t STORED_HEADER_SIZE = LZPT_STORED_HEADER_SIZE;
inline constexpr std::size_t STORED_MAX = 0xFFFF;  // a stored chunk holds one byte less than a block

// `size` is 1 to STORED_MAX. Returns the chunk's size.
inline std::size_t write_stored_chunk(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    out[0] = LZPT_METHOD_STORED;
    out[1] = 0;
    put_le16(out + 2, static_cast<std::uint16_t>(size));
    std::memcpy(out + STORED_HEADER_SIZE, data, size);
    return STORED_HEADER_SIZE + size;
}

}  // namespace lzpt

#endif
