// Fuzz target: arbitrary bytes through the packer and back.
//
// Input: 1 byte choosing the level (byte 1 to 9: that level; 0 and 10:
// LZPT_LEVEL_FASTEST and -2; the byte counts modulo 11), then
// up to LZPT_BLOCK_SIZE bytes of block content, padded with zeros to a whole
// block. The packed block must fit PACKED_BLOCK_BOUND, and both the
// decoder and the plain reference decoder must restore the block exactly.
#include "fuzz_check.h"
#include "lzpt_codec.h"
#include "lzpt_pack.h"
#include "support/reference_lz.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

using namespace lzpt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // Bytes 1 to 9 are those levels; 0 the fastest, 10 the one above it (-2).
    constexpr int levels[] = {LZPT_LEVEL_FASTEST, 1, 2, 3, 4, 5, 6, 7, 8, 9, LZPT_LEVEL_FASTEST + 1};
    const int level = levels[data[0] % std::size(levels)];
    std::vector<std::uint8_t> block(LZPT_BLOCK_SIZE, 0);
    std::copy_n(data + 1, std::min<std::size_t>(size - 1, LZPT_BLOCK_SIZE), block.begin());

    // Exactly the bound on the heap, so a sanitizer sees a write past it.
    const std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[PACKED_BLOCK_BOUND]);
    const std::size_t packed_size = pack_block(block.data(), level, packed.get());
    FUZZ_CHECK(packed_size >= 4 && packed_size <= PACKED_BLOCK_BOUND);
    const auto count = static_cast<std::int32_t>(packed_size);

    std::uint8_t* output = nullptr;
    std::uint64_t produced = 0;
    FUZZ_CHECK(decompress_block(packed.get(), count, &output, &produced) == DECODE_OK);
    FUZZ_CHECK(produced == static_cast<std::uint64_t>(LZPT_BLOCK_SIZE));
    FUZZ_CHECK(std::memcmp(output, block.data(), LZPT_BLOCK_SIZE) == 0);
    std::free(output);

    std::vector<std::uint8_t> plain(LZPT_BLOCK_SIZE);
    FUZZ_CHECK(lzpt_test::reference_decompress_block(packed.get(), count, plain.data()) == DECODE_OK);
    FUZZ_CHECK(plain == block);
    return 0;
}
