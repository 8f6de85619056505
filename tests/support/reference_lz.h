// A plain, byte-at-a-time decoder of LZ chunks and blocks, kept beside the fast
// one to check it: for every input both must give the same result, the same
// end position and the same bytes.
#ifndef LZPT_TEST_REFERENCE_LZ_H
#define LZPT_TEST_REFERENCE_LZ_H

#include <cstdint>

namespace lzpt_test {

// Same contract as decode_lz_chunk (src/codec/lz_method.h): decodes the LZ chunk
// body at `src` up to `last` (the block's last compressed byte) into `dst`,
// which has `room` bytes of space and `window` bytes of the block's earlier
// output before it. Writes only the bytes it produces.
std::int32_t reference_decode_lz(const std::uint8_t* src, const std::uint8_t* last, std::uint8_t* dst,
                                 std::int32_t room, std::int32_t window, const std::uint8_t** end);

// Runs one block through the chunk loop of decompress_block with the
// stored method and reference_decode_lz, into `output` (LZPT_BLOCK_SIZE bytes,
// the caller's). Returns DECODE_OK, DECODE_ERROR or DECODE_SHORT_BLOCK like
// decompress_block, but prints nothing. On DECODE_OK `output` holds the block.
int reference_decompress_block(const std::uint8_t* compressed, std::int32_t compressed_count, std::uint8_t* output);

}  // namespace lzpt_test

#endif
