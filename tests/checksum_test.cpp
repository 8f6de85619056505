// The trailer's checksums against XXH3 computed here with plain scalar code:
// whichever instructions the library picks on this processor (AVX2 or SSE2
// on x86-64), one-shot and fed in pieces, the checksum is XXH3's.
#define XXH_INLINE_ALL
#define XXH_VECTOR 0  // XXH_SCALAR
#include <xxhash.h>

#include "lzpt_trailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace lzpt;

namespace {

std::vector<std::uint8_t> bytes(std::size_t size) {
    std::vector<std::uint8_t> b(size);
    std::uint32_t x = 12345;
    for (auto& v : b) {
        x = x * 1103515245U + 12345U;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Lengths around XXH3's own boundaries (16, 128, 240 bytes, stripes of 64,
// blocks of 1 KiB) and the container's block.
TEST(Checksum, IsXxh3WhateverTheInstructions) {
    const std::vector<std::uint8_t> data = bytes(300000);
    for (const std::size_t size : std::vector<std::size_t>{0, 1, 3, 16, 17, 128, 129, 240, 241, 1023, 1024, 1025, 4096,
                                                           65535, 65536, 65636, 300000}) {
        const std::uint64_t expected = XXH3_64bits(data.data(), size);
        EXPECT_EQ(checksum_of(data.data(), size), expected) << size;
        for (const std::size_t piece : std::vector<std::size_t>{1, 7, 64, 1000, 65536}) {
            if (piece == 1 && size > 5000) {
                continue;
            }
            const HasherPtr h(hasher_new());
            ASSERT_NE(h, nullptr);
            for (std::size_t at = 0; at < size; at += piece) {
                hasher_update(h.get(), data.data() + at, std::min(piece, size - at));
            }
            EXPECT_EQ(hasher_digest(h.get()), expected) << size << " in pieces of " << piece;
        }
    }
}

}  // namespace
