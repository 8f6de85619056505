// The input layout of fuzz_block and fuzz_differential, read by both and
// written by the corpus generator: 3 bytes choosing a write offset in the
// block (little-endian, modulo LZPT_BLOCK_SIZE + 1, so 0 to 65,536), then
// the compressed bytes. Also the earlier output both put before that offset.
#ifndef LZPT_FUZZ_INPUT_H
#define LZPT_FUZZ_INPUT_H

#include "lzpt_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

inline constexpr std::size_t OFFSET_BYTES = 3;

struct OffsetInput {
    std::int32_t offset;  // 0 to LZPT_BLOCK_SIZE
    // Up to the end of the fuzzer's buffer, so a sanitizer catches any read past them.
    const std::uint8_t* compressed;
    std::int32_t count;
};

// Splits `data`; false when it is too short to hold the offset.
inline bool split_offset_input(const std::uint8_t* data, std::size_t size, OffsetInput* input) {
    if (size < OFFSET_BYTES) {
        return false;
    }
    const std::uint32_t pick = data[0] | (static_cast<std::uint32_t>(data[1]) << 8U) |
                               (static_cast<std::uint32_t>(data[2]) << 16U);
    input->offset = static_cast<std::int32_t>(pick % (LZPT_BLOCK_SIZE + 1U));
    input->compressed = data + OFFSET_BYTES;
    input->count = static_cast<std::int32_t>(
        std::min<std::size_t>(size - OFFSET_BYTES, std::numeric_limits<std::int32_t>::max()));
    return true;
}

// The input that split_offset_input splits into `offset` and `compressed`.
inline std::vector<std::uint8_t> join_offset_input(std::uint32_t offset, const std::vector<std::uint8_t>& compressed) {
    std::vector<std::uint8_t> data(OFFSET_BYTES + compressed.size());
    for (std::size_t k = 0; k < OFFSET_BYTES; ++k) {
        data[k] = static_cast<std::uint8_t>(offset >> (8 * k));
    }
    std::copy(compressed.begin(), compressed.end(), data.begin() + OFFSET_BYTES);
    return data;
}

// Earlier output of the block, the window before the write offset: varied,
// so that matches into it copy something worth comparing.
inline const std::vector<std::uint8_t>& window_pattern() {
    static const std::vector<std::uint8_t> pattern = [] {
        std::vector<std::uint8_t> p(LZPT_BLOCK_SIZE);
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        }
        return p;
    }();
    return pattern;
}

#endif
