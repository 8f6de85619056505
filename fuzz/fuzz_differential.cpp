// Fuzz target: the decoder against the plain byte-at-a-time reference decoder
// (tests/support/reference_lz.h) on arbitrary compressed bytes.
//
// Input: 3 bytes choosing the write offset in the block (little-endian,
// modulo 65,537), then the compressed bytes. They go
// - whole to decompress_block and reference_decompress_block: the same
//   status and, on success, the same 65,536 bytes;
// - as an LZ chunk body to decode_lz_chunk and reference_decode_lz, writing at
//   the chosen offset of two output buffers that hold the same window before
//   it: the same result, the same end position, the same bytes produced, the
//   window untouched and nothing written past the buffer's end.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "lz_method.h"
#include "lzpt_codec.h"
#include "support/reference_lz.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lzpt;

namespace {

constexpr std::size_t GUARD = 256;  // canary bytes after each output buffer
constexpr std::uint8_t CANARY = 0xC5;

void compare_blocks(const std::uint8_t* compressed, std::int32_t count) {
    std::uint8_t* output = nullptr;
    std::uint64_t produced = 0;
    const int status = decompress_block(compressed, count, &output, &produced);
    static std::vector<std::uint8_t> plain(LZPT_BLOCK_SIZE);
    const int expected = lzpt_test::reference_decompress_block(compressed, count, plain.data());
    FUZZ_CHECK(status == expected);
    if (status == DECODE_OK) {
        FUZZ_CHECK(std::memcmp(output, plain.data(), LZPT_BLOCK_SIZE) == 0);
    }
    std::free(output);
}

// [window: `offset` bytes of earlier output][room][GUARD canaries]
struct Output {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(LZPT_BLOCK_SIZE + GUARD);

    std::uint8_t* reset(std::int32_t offset) {
        std::memcpy(memory.data(), window_pattern().data(), LZPT_BLOCK_SIZE);
        std::memset(memory.data() + LZPT_BLOCK_SIZE, CANARY, GUARD);
        return memory.data() + offset;
    }
};

void compare_chunks(const std::uint8_t* body, std::int32_t count, std::int32_t offset) {
    static Output fast;
    static Output plain;
    std::uint8_t* const fast_at = fast.reset(offset);
    std::uint8_t* const plain_at = plain.reset(offset);
    const std::int32_t room = LZPT_BLOCK_SIZE - offset;
    const std::uint8_t* const last = body + count - 1;

    const std::uint8_t* fast_end = nullptr;
    const std::uint8_t* plain_end = nullptr;
    const std::int32_t r = decode_lz_chunk(body, last + 1, fast_at, room, offset, &fast_end);
    const std::int32_t expected = lzpt_test::reference_decode_lz(body, last, plain_at, room, offset, &plain_end);
    FUZZ_CHECK(r == expected);
    FUZZ_CHECK(fast_end == plain_end);
    FUZZ_CHECK(r >= 0 && r <= room);
    // The window and the bytes produced equal the reference's; after them the
    // fast decoder may have used its room as scratch, but nothing past the buffer.
    const auto produced = static_cast<std::size_t>(offset) + static_cast<std::size_t>(r);
    FUZZ_CHECK(std::memcmp(fast.memory.data(), plain.memory.data(), produced) == 0);
    FUZZ_CHECK(std::all_of(fast.memory.begin() + LZPT_BLOCK_SIZE, fast.memory.end(),
                           [](std::uint8_t b) { return b == CANARY; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OffsetInput input{};
    if (!split_offset_input(data, size, &input)) {
        return 0;
    }
    compare_blocks(input.compressed, input.count);
    // An LZ chunk's body always has 3 or more bytes: the chunk frame passes at
    // least 4 bytes, its method byte included. It is read up to the last byte.
    if (input.count >= 3) {
        compare_chunks(input.compressed, input.count, input.offset);
    }
    return 0;
}
