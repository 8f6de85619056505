// Packing: the other direction, from plain bytes to LZPT blocks and containers.
#ifndef LZPT_PACK_H
#define LZPT_PACK_H

#include "lzpt_format.h"
#include "lzpt_owned.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lzpt {

// The levels, LZPT_LEVEL_MIN to LZPT_LEVEL_MAX, are in lzpt.h.

// A packed block never needs more than two stored chunks.
inline constexpr std::size_t PACKED_BLOCK_BOUND = LZPT_BLOCK_SIZE + 8;

// The packer, lzpt_packer, is public (lzpt.h): a level and its working
// memory, allocated once and used for every block a thread packs.
// PackerPtr (lzpt_owned.h) frees one when it goes. The functions below are
// lzpt.h's lzpt_packer_ ones with their arguments checked (src/lib).

// A packer for `level` (any int: clamped as lzpt_packer_set_level says), or
// null without memory for it.
lzpt_packer* packer_new(int level);

// Releases a packer; null is nothing.
void packer_free(lzpt_packer* packer);

// Sets the level, allocating what it needs and the packer lacks:
// LZPT_STATUS_NO_MEMORY leaves the packer at its level.
lzpt_status packer_set_level(lzpt_packer& packer, int level);

// Packs the LZPT_BLOCK_SIZE bytes at `src` into `dst`, `dst_capacity` bytes:
// `*dst_size` is the packed size on success and untouched otherwise
// (LZPT_STATUS_DST_TOO_SMALL, or NO_MEMORY for the aside buffer a
// destination below PACKED_BLOCK_BOUND needs).
lzpt_status packer_encode_block(lzpt_packer& packer, const std::uint8_t* src, std::uint8_t* dst,
                                std::size_t dst_capacity, std::size_t* dst_size);

// Packs one block of exactly LZPT_BLOCK_SIZE bytes into `out`, which has room
// for PACKED_BLOCK_BOUND bytes, and returns the packed size (the
// library's lzpt_packer_encode_block with the room known);
// lzpt_decode_block restores the block. Allocates nothing and never fails: a
// block that does not pack smaller gives two stored chunks of
// PACKED_BLOCK_BOUND bytes in all. One packer serves one thread at a time.
std::size_t packer_pack(lzpt_packer* packer, const std::uint8_t* block, std::uint8_t* out);

// One block at `level` with a packer of its own, for callers that pack a
// block now and then. Without memory for the packer the block is stored.
std::size_t pack_block(const std::uint8_t* block, int level, std::uint8_t* out);

// The streaming writer, lzpt_writer (lzpt.h), in stream_writer.cpp: the
// functions below are lzpt.h's lzpt_writer_ ones with their arguments
// checked (src/lib). Those that go on with a writer may throw (the pool's
// mutex and threads, a system error); the caller catches and records the
// failure with writer_fail. WriterPtr (lzpt_owned.h) frees one when it goes.

// The defaults of a writer's options.
void writer_options_init(lzpt_writer_options& options);

// A writer of `options` (of a published size), into `*writer`, which is
// null on failure: LZPT_STATUS_BAD_ARGUMENT for an output that is none,
// NO_MEMORY.
lzpt_status writer_new(const lzpt_writer_options& options, lzpt_writer** writer);

// Takes `size` bytes of input (`data` null only for none).
lzpt_status writer_write(lzpt_writer& writer, const std::uint8_t* data, std::size_t size);

// Takes input from `read` until it gives none.
lzpt_status writer_write_from(lzpt_writer& writer,
                              int (*read)(void* user, std::uint8_t* dst, std::size_t capacity, std::size_t* got),
                              void* user);

// Packs what is left and writes the TOC, the trailer and the footer.
lzpt_status writer_finish(lzpt_writer& writer);

// Records `status` as the writer's failure, which every later call returns.
lzpt_status writer_fail(lzpt_writer& writer, lzpt_status status);

// Input bytes taken; container bytes written, or the whole container's once
// finished.
std::uint64_t writer_input_bytes(const lzpt_writer& writer);
std::uint64_t writer_output_bytes(const lzpt_writer& writer);

// Releases a writer; null is nothing.
void writer_free(lzpt_writer* writer);

}  // namespace lzpt

#endif
