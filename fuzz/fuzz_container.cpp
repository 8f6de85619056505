// Fuzz target: the whole restore path on arbitrary container bytes, held in
// memory behind a standard stream: read_toc, then read_block and
// decompress_block for every block (all of them, also after a failure:
// the reader keeps no state between blocks).
//
// What each call hands back is compared with the input itself: the TOC and
// every block are exactly the bytes at their stated positions, and a fetch
// succeeds exactly when the file holds the block (the last one may miss up to
// 3 bytes).
#include "fuzz_check.h"
#include "fuzz_stream.h"
#include "lzpt_codec.h"
#include "lzpt_container.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace lzpt;

namespace {

// Bytes the input holds from `position` to its end.
std::uint64_t available_at(std::size_t size, std::uint64_t position) { return position < size ? size - position : 0; }

void check_block(std::FILE* in, const std::uint8_t* data, std::size_t size, const std::uint8_t* toc,
                 std::int32_t block_count, std::int32_t index) {
    const std::uint8_t* entry = toc + static_cast<std::size_t>(index) * LZPT_TOC_ENTRY_SIZE;
    const std::uint32_t block_offset = get_le32(entry);
    const std::uint32_t compressed_size = get_le32(entry + 4);
    const std::uint64_t present = std::min<std::uint64_t>(compressed_size, available_at(size, block_offset));
    const std::uint64_t allowed_shortfall = index == block_count - 1 ? LZPT_LAST_BLOCK_SLACK : 0;
    const bool fetchable = compressed_size - present <= allowed_shortfall;

    static std::uint8_t sentinel;
    std::uint8_t* compressed = &sentinel;  // must be reset on entry
    std::uint64_t count = 99;
    const int status = read_block(in, index, toc, static_cast<std::uint64_t>(block_count), &compressed, &count);
    FUZZ_CHECK((status == 0) == fetchable);
    if (status != 0) {
        FUZZ_CHECK(compressed == nullptr && count == 0);
        return;
    }
    FUZZ_CHECK(compressed != nullptr);
    FUZZ_CHECK(count == present);
    FUZZ_CHECK(count == 0 || std::memcmp(compressed, data + block_offset, count) == 0);

    // The driver narrows the count to the decoder's 32-bit parameter.
    const auto narrowed = static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
    std::uint8_t* output = &sentinel;  // must be reset on entry
    std::uint64_t produced = 7;
    const int decoded = decompress_block(compressed, narrowed, &output, &produced);
    if (decoded == DECODE_OK) {
        FUZZ_CHECK(output != nullptr && produced == static_cast<std::uint64_t>(LZPT_BLOCK_SIZE));
    } else {
        FUZZ_CHECK(decoded == DECODE_ERROR || decoded == DECODE_SHORT_BLOCK);
        FUZZ_CHECK(output == nullptr && produced == 0);
    }
    std::free(output);
    std::free(compressed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteStream in(data, size);
    if (in.get() == nullptr) {
        return 0;
    }
    static std::uint8_t sentinel;
    std::uint8_t* const untouched = &sentinel;  // an address no call may hand back
    std::uint8_t* toc = untouched;
    std::int32_t block_count = -5;
    const int status = read_toc(in.get(), &toc, &block_count);

    const bool has_header = size >= LZPT_HEADER_SIZE && std::memcmp(data, HEADER_MAGIC, sizeof HEADER_MAGIC) == 0;
    const std::uint32_t toc_offset = has_header ? get_le32(data + 8) : 0;
    const std::uint32_t toc_size = has_header ? get_le32(data + 12) : 0;
    const bool readable = has_header && toc_size <= available_at(size, toc_offset);
    FUZZ_CHECK((status == 0) == readable);
    if (status != 0) {
        FUZZ_CHECK(toc == untouched && block_count == -5);
        return 0;
    }
    FUZZ_CHECK(toc != nullptr);
    FUZZ_CHECK(block_count == static_cast<std::int32_t>(toc_size / LZPT_TOC_ENTRY_SIZE));
    FUZZ_CHECK(toc_size == 0 || std::memcmp(toc, data + toc_offset, toc_size) == 0);

    // Indexes outside the TOC are refused without a message.
    for (const std::int32_t bad : {-1, block_count}) {
        std::uint8_t* compressed = untouched;
        std::uint64_t count = 1;
        FUZZ_CHECK(read_block(in.get(), bad, toc, static_cast<std::uint64_t>(block_count), &compressed, &count) != 0);
        FUZZ_CHECK(compressed == nullptr && count == 0);
    }
    for (std::int32_t index = 0; index < block_count; ++index) {
        check_block(in.get(), data, size, toc, block_count, index);
    }
    free_toc(toc, block_count);
    return 0;
}
