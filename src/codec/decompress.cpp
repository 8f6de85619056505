// decompress_block and decode_chunk: the entry points the restore
// tool's driver calls, which allocate the output buffer and print each failure
// where it is met, over the silent decode_block and chunk frame.
#include "chunk.h"
#include "lzpt_block_reader.h"
#include "lzpt_codec.h"
#include "lzpt_messages.h"

#include <cstdio>
#include <cstdlib>

namespace lzpt {

std::int32_t decode_chunk(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                          std::int32_t capacity, const std::uint8_t** end_pos) {
    if (chunk == nullptr || write_pos == nullptr || input_left < LZPT_STORED_HEADER_SIZE || capacity < 0 ||
        capacity > LZPT_BLOCK_SIZE) {
        return -1;
    }
    const std::uint8_t* end = chunk;
    const std::int32_t result = decode_chunk_silent(chunk, input_left, write_pos, capacity, &end);
    if (chunk[0] != LZPT_METHOD_STORED && chunk[0] != LZPT_METHOD_LZ) {
        report_unknown_method(chunk[0]);
    }
    if (end_pos != nullptr) {
        *end_pos = end;
    }
    return result;
}

int decompress_block(const std::uint8_t* compressed, std::int32_t compressed_count, std::uint8_t** output,
                     std::uint64_t* produced) {
    *output = nullptr;
    *produced = 0;

    auto* buffer = static_cast<std::uint8_t*>(std::malloc(LZPT_BLOCK_SIZE));
    if (buffer == nullptr) {
        report_decode_failure(LZPT_STATUS_NO_MEMORY, 0);
        return DECODE_ERROR;
    }
    // A count of 2^31 or more arrives negative; it is no block we can decode.
    std::uint8_t method = 0;
    const lzpt_status status = compressed_count < 0
                                   ? LZPT_STATUS_BAD_DATA
                                   : decode_block(compressed, static_cast<std::size_t>(compressed_count), buffer,
                                                  &method);
    if (status == LZPT_STATUS_OK) {
        *output = buffer;
        *produced = LZPT_BLOCK_SIZE;
        return DECODE_OK;
    }
    std::free(buffer);
    if (status == LZPT_STATUS_SHORT_BLOCK) {
        return DECODE_SHORT_BLOCK;
    }
    report_decode_failure(status, method);
    return DECODE_ERROR;
}

}  // namespace lzpt
