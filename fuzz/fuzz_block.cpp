// Fuzz target: the block decoder on arbitrary compressed bytes.
//
// Input: 3 bytes choosing the write offset for decode_chunk (little-endian,
// modulo 65,537, so 0 to 65,536), then the compressed bytes. These go whole to
// decompress_block, and as one chunk to decode_chunk writing into an
// output buffer at the chosen offset, whose capacity is the rest of the
// buffer. Guard bytes around the buffer and the window before the write
// position must come out untouched.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "lzpt_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lzpt;

namespace {

constexpr std::size_t GUARD = 256;  // canary bytes on each side of the output buffer
constexpr std::uint8_t CANARY = 0xC5;

void check_block(const std::uint8_t* compressed, std::int32_t count) {
    static std::uint8_t sentinel;
    std::uint8_t* output = &sentinel;  // must be reset on entry
    std::uint64_t produced = 7;
    const int status = decompress_block(compressed, count, &output, &produced);
    if (status == DECODE_OK) {
        FUZZ_CHECK(output != nullptr);
        FUZZ_CHECK(produced == static_cast<std::uint64_t>(LZPT_BLOCK_SIZE));
    } else {
        FUZZ_CHECK(status == DECODE_ERROR || status == DECODE_SHORT_BLOCK);
        FUZZ_CHECK(output == nullptr);
        FUZZ_CHECK(produced == 0);
    }
    std::free(output);
}

void check_chunk(const std::uint8_t* chunk, std::int32_t input_left, std::int32_t offset) {
    // [GUARD canaries][LZPT_BLOCK_SIZE output buffer][GUARD canaries]
    static std::vector<std::uint8_t> memory(GUARD + LZPT_BLOCK_SIZE + GUARD);
    std::uint8_t* const buffer = memory.data() + GUARD;
    const std::vector<std::uint8_t>& pattern = window_pattern();
    std::memset(memory.data(), CANARY, GUARD);
    std::memcpy(buffer, pattern.data(), LZPT_BLOCK_SIZE);
    std::memset(buffer + LZPT_BLOCK_SIZE, CANARY, GUARD);

    const std::int32_t capacity = LZPT_BLOCK_SIZE - offset;
    std::uint8_t* const write_pos = buffer + offset;
    static const std::uint8_t sentinel = 0;
    const std::uint8_t* end = &sentinel;
    const std::int32_t result = decode_chunk(chunk, input_left, write_pos, capacity, &end);

    if (input_left < 4) {
        FUZZ_CHECK(result == -1);
        FUZZ_CHECK(end == &sentinel);
    } else {
        FUZZ_CHECK(result >= 0 && result <= capacity);
        FUZZ_CHECK(end != &sentinel);
        if (result > 0) {
            // The chunk lies inside the compressed bytes; the next one starts after it.
            FUZZ_CHECK(end > chunk && end <= chunk + input_left);
        }
    }
    // Nothing before the write position (the window, the guard) and nothing
    // past the buffer's end changed. A decoder may use the room after its
    // result as scratch, so the bytes up to the capacity are not compared.
    const auto is_canary = [](std::uint8_t b) { return b == CANARY; };
    FUZZ_CHECK(std::all_of(memory.data(), buffer, is_canary));
    FUZZ_CHECK(std::memcmp(buffer, pattern.data(), static_cast<std::size_t>(offset)) == 0);
    FUZZ_CHECK(std::all_of(buffer + LZPT_BLOCK_SIZE, buffer + LZPT_BLOCK_SIZE + GUARD, is_canary));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OffsetInput input{};
    if (!split_offset_input(data, size, &input)) {
        return 0;
    }
    check_block(input.compressed, input.count);
    check_chunk(input.compressed, input.count, input.offset);
    return 0;
}
