// The chunk frame, below the printing entry points: one chunk decoded into
// the block's output buffer, silently.
#ifndef LZPT_CHUNK_H
#define LZPT_CHUNK_H

#include <cstdint>

namespace lzpt {

// Decodes the chunk at `chunk` (`input_left` >= 4 bytes from there to the
// block's end) into `write_pos`, which has `capacity` (0 to LZPT_BLOCK_SIZE)
// bytes of room and LZPT_BLOCK_SIZE - capacity bytes of the block's earlier
// output before it. Returns the bytes written, 0 for a chunk that fails the
// block (an unknown method byte among them: chunk[0] tells which), and stores
// the first byte after the chunk in `*end`.
std::int32_t decode_chunk_silent(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                                 std::int32_t capacity, const std::uint8_t** end);

}  // namespace lzpt

#endif
