// Decoding a block whose compressed bytes are fetched on demand, in pieces of
// bounded size, rather than read whole into memory first.
//
// A block's claim may be as large as 2^31 - 1 bytes and still decode: once
// its output is full, an LZ chunk may go on with match tokens that copy
// nothing, up to its end marker. Everything before that point lies within
// the first BLOCK_PREFIX bytes (a chunk makes at least one byte of
// output for every 5 bytes it reads), and the bytes after it are only
// checked, never copied. So a long block costs the prefix and one piece of
// memory, whatever it claims, and a block that fails early costs nothing
// more: its bytes after the failure are never read.
#ifndef LZPT_BLOCK_READER_H
#define LZPT_BLOCK_READER_H

#include "lzpt_format.h"

#include <cstddef>
#include <cstdint>

namespace lzpt {

// Reads `size` bytes at `offset` of the block's compressed bytes into `dst`.
// Returns false when they cannot all be had (a read error, a file that
// shrank). Asked for increasing offsets only, never past the block's size.
using BlockReadFn = bool (*)(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size);

// Compressed bytes of a block held at once, at most: a block up to this size
// is read whole; a larger one as this prefix, then BLOCK_PIECE bytes at
// a time. The prefix holds every byte the decoder reads before the block's
// output is full (5 bytes per byte of output, at worst: a chunk of one
// literal), and the item that fills it.
inline constexpr std::size_t BLOCK_PREFIX = 5 * std::size_t{LZPT_BLOCK_SIZE} + 16;
inline constexpr std::size_t BLOCK_PIECE = std::size_t{256} * 1024;

// lzpt_decode_block of lzpt.h: one block of `size` bytes at `src` into `dst`
// (LZPT_BLOCK_SIZE bytes), up to 3 bytes after its last chunk. A null `dst`,
// or a null `src` with bytes, is LZPT_STATUS_BAD_ARGUMENT. Prints nothing,
// allocates nothing; safe on any thread.
lzpt_status decode_block(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::uint8_t* method);

// Decodes a block of `size` compressed bytes, fetched through `read`, into
// `dst` (LZPT_BLOCK_SIZE bytes): the status lzpt_decode_block gives for the
// same bytes (and `*method` likewise, when not null), or
// LZPT_STATUS_READ_ERROR when `read` failed before the outcome was known, or
// LZPT_STATUS_NO_MEMORY when the buffers (at most BLOCK_PREFIX +
// BLOCK_PIECE bytes) cannot be allocated. A size of LZPT_MAX_BLOCK_INPUT
// or more is LZPT_STATUS_BAD_DATA, unread. Prints nothing; safe on any thread.
lzpt_status decode_block_read(BlockReadFn read, void* context, std::uint64_t size, std::uint8_t* dst,
                              std::uint8_t* method);

// Decodes the block that starts at `src`, of `size` bytes that may go on
// past its end: its chunks until its LZPT_BLOCK_SIZE bytes are in `dst`, and
// `*used` the bytes they took (where a block written right after it starts).
// LZPT_STATUS_OK, or what lzpt_decode_block gives for a block that fails
// (SHORT_BLOCK when the bytes run out first). Prints nothing; safe on any
// thread.
lzpt_status decode_block_front(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::size_t* used);

}  // namespace lzpt

#endif
