// The chunk loop of a block and the chunk frame with the stored method.
#include "lz_method.h"
#include "lzpt_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int32_t STORED_HEADER_SIZE = 4;  // method, unused byte, 16-bit length

int decompress_error(std::uint8_t* buffer) {
    std::free(buffer);
    std::fputs("lzpt_decompress_block(): decompress error!\n", stderr);
    return LZPT_ERROR;
}

std::int32_t decode_stored(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                           std::int32_t capacity, const std::uint8_t** end) {
    std::int32_t n = chunk[2] | (chunk[3] << 8);  // byte 1 is never read
    if (n > capacity) {
        n = capacity;
    }
    *end = chunk + STORED_HEADER_SIZE + n;
    if (n > input_left - STORED_HEADER_SIZE) {
        // The data would run past the block's compressed bytes: copy nothing,
        // and the block loop fails the block on the result 0.
        return 0;
    }
    std::memcpy(write_pos, chunk + STORED_HEADER_SIZE, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

std::int32_t lzpt_decode_chunk(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                               std::int32_t capacity, const std::uint8_t** end_pos) {
    if (chunk == nullptr || write_pos == nullptr || input_left < STORED_HEADER_SIZE || capacity < 0 ||
        capacity > LZPT_BLOCK_SIZE) {
        return -1;
    }
    const std::uint8_t* end = chunk + 1;
    std::int32_t result = 0;
    const std::uint8_t method = chunk[0];
    if (method == LZPT_METHOD_STORED) {
        result = decode_stored(chunk, input_left, write_pos, capacity, &end);
    } else if (method == LZPT_METHOD_LZ) {
        result = lzpt_decode_lz(chunk + 1, chunk + input_left - 1, write_pos, capacity, LZPT_BLOCK_SIZE - capacity,
                                &end);
    } else {
        std::printf("error compress method: %02x!\n", method);
    }
    if (end_pos != nullptr) {
        *end_pos = end;
    }
    return result;
}

int lzpt_decompress_block(const std::uint8_t* compressed, std::int32_t compressed_count, std::uint8_t** output,
                          std::uint64_t* produced) {
    *output = nullptr;
    *produced = 0;

    auto* buffer = static_cast<std::uint8_t*>(std::malloc(LZPT_BLOCK_SIZE));
    if (buffer == nullptr) {
        std::fputs("lzpt_decompress_block(): allocation error!\n", stderr);
        return LZPT_ERROR;
    }
    // A count of 2^31 or more arrives negative; it is no block we can decode.
    if (compressed_count < 0 || (compressed == nullptr && compressed_count > 0)) {
        return decompress_error(buffer);
    }

    const std::uint8_t* in = compressed;
    std::int32_t input_left = compressed_count;
    std::int32_t capacity = LZPT_BLOCK_SIZE;
    while (input_left > 3) {
        if (capacity <= 0) {
            return decompress_error(buffer);  // buffer full, more than 3 bytes left over
        }
        const std::uint8_t* end = in;
        const std::int32_t r = lzpt_decode_chunk(in, input_left, buffer + (LZPT_BLOCK_SIZE - capacity), capacity, &end);
        if (r <= 0 || r > capacity) {
            return decompress_error(buffer);
        }
        capacity -= r;
        const std::ptrdiff_t consumed = end - in;
        if (consumed > input_left) {
            return decompress_error(buffer);  // the chunk ended beyond the compressed bytes
        }
        input_left -= static_cast<std::int32_t>(consumed);
        in = end;
    }

    if (capacity != 0) {
        std::free(buffer);
        return LZPT_SHORT_BLOCK;
    }
    *output = buffer;
    *produced = LZPT_BLOCK_SIZE;
    return LZPT_OK;
}
