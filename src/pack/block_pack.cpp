// lzpt_pack_block: the parser of the level, or two stored chunks when the LZ
// chunk would not be smaller.
#include "lzpt_format.h"
#include "lzpt_pack.h"
#include "parsers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t STORED_HEADER_SIZE = LZPT_STORED_HEADER_SIZE;
constexpr std::size_t STORED_MAX = 0xFFFF;  // a stored chunk holds one byte less than a block

std::size_t write_stored_chunk(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    out[0] = LZPT_METHOD_STORED;
    out[1] = 0;
    out[2] = static_cast<std::uint8_t>(size & 0xFF);
    out[3] = static_cast<std::uint8_t>(size >> 8);
    std::memcpy(out + STORED_HEADER_SIZE, data, size);
    return STORED_HEADER_SIZE + size;
}

}  // namespace

static_assert(2 * STORED_HEADER_SIZE + LZPT_BLOCK_SIZE == LZPT_PACKED_BLOCK_BOUND);

std::size_t lzpt_pack_block(const std::uint8_t* block, int level, std::uint8_t* out) {
    level = std::clamp(level, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX);
    std::size_t size = 0;
    if (level == 1) {
        size = lzpt_parse_fast(block, out);
    } else if (level < LZPT_LEVEL_MAX) {
        size = lzpt_parse_lazy(block, level, out);
    } else {
        size = lzpt_parse_optimal(block, out);
    }
    if (size != 0 && size < LZPT_PACKED_BLOCK_BOUND) {
        return size;
    }
    size = write_stored_chunk(block, STORED_MAX, out);
    constexpr std::size_t rest = static_cast<std::size_t>(LZPT_BLOCK_SIZE) - STORED_MAX;
    return size + write_stored_chunk(block + STORED_MAX, rest, out + size);
}
