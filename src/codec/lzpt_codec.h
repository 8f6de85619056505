// Block decompression: one block's chunk stream in, LZPT_BLOCK_SIZE bytes out.
//
// A block is a run of chunks laid end to end, followed by 0 to 3 bytes that are
// never decoded. Every chunk starts with a method byte: LZPT_METHOD_STORED (raw
// bytes behind a 16-bit length) or LZPT_METHOD_LZ (flag bytes, literals and
// 2-byte match tokens up to an end marker). The block's output buffer is also
// the LZ window, so a match may reach into the output of earlier chunks of the
// same block, never into another block.
//
// These two functions allocate and print as the restore tool's driver expects;
// both are thin wrappers over decode_block (lzpt_block_reader.h; lzpt.h's
// lzpt_decode_block), which does neither. No program calls them: the engine
// (src/engine) decodes with decode_block, and unlzpt prints a decoding failure with
// report_decode_failure (lzpt_messages.h), the very lines these print.
// The library never ends the process; every outcome is a status result.
#ifndef LZPT_CODEC_H
#define LZPT_CODEC_H

#include "lzpt_format.h"
#include "lzpt_messages.h"

#include <cstdint>

namespace lzpt {

// Status results of decompress_block.
inline constexpr int DECODE_OK = 0;
inline constexpr int DECODE_ERROR = 1;        // message already printed on stderr
inline constexpr int DECODE_SHORT_BLOCK = 2;  // input used up before the block was full; nothing printed

// Decodes one block of `compressed_count` bytes. On DECODE_OK, `*output` holds a
// std::malloc'ed buffer of LZPT_BLOCK_SIZE bytes (the caller frees it) and
// `*produced` is LZPT_BLOCK_SIZE. `produced` always says so on success; it is
// kept on purpose as part of the interface, and a caller writes `produced`
// bytes, not a constant of its own. On any other result both stay null and 0 and
// nothing stays allocated. Failures print their own line; DECODE_SHORT_BLOCK prints
// nothing, so the caller decides what the user sees.
int decompress_block(const std::uint8_t* compressed, std::int32_t compressed_count, std::uint8_t** output,
                     std::uint64_t* produced);

// Decodes the chunk at `chunk`, with `input_left` bytes from there to the end of
// the block's compressed bytes, into `write_pos`. `write_pos` lies in an output
// buffer of LZPT_BLOCK_SIZE bytes and `capacity` is the room from there to the
// buffer's end; the LZ window is the LZPT_BLOCK_SIZE - capacity bytes before
// `write_pos`. Returns the bytes written (0 fails the block), or -1 for bad
// arguments (null pointers, input_left below 4, capacity outside 0 to
// LZPT_BLOCK_SIZE), in which case nothing is read or written and `*end_pos` is
// untouched. Otherwise `*end_pos`, when not null, receives the first byte after
// the chunk. An unknown method prints "error compress method: %02x!\n" on stdout
// and returns 0. An LZ chunk may leave scratch bytes between the bytes it
// returns and the capacity.
std::int32_t decode_chunk(const std::uint8_t* chunk, std::int32_t input_left, std::uint8_t* write_pos,
                          std::int32_t capacity, const std::uint8_t** end_pos);

}  // namespace lzpt

#endif
