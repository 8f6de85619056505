// One block of the restore: fetched with positional reads of the source and
// decoded into a caller's buffer without a word printed, so that any thread
// may do it. Its outcome is a failure record (status OK when it restored),
// which the restore hands to its caller in table order.
#ifndef LZPT_BLOCK_JOB_H
#define LZPT_BLOCK_JOB_H

#include "lzpt.h"
#include "source.h"

#include <cstdint>

// Compressed bytes a buffer of the ring holds. The packer's blocks take at
// most 65,544 bytes and a block of one LZ chunk of literals 73,731; a larger
// claim is read in pieces (decode_large_block).
inline constexpr std::uint32_t BLOCK_INPUT_CAPACITY = 80 * 1024;

// What a block is fetched from: the container at `base` of `source`, of
// which `size` bytes hold its blocks.
struct BlockSource {
    const lzpt_source* source;
    std::uint64_t base;
    std::uint64_t size;
    std::uint32_t block_count;
};

// The buffers one block is fetched and decoded with.
struct BlockBuffers {
    std::uint8_t* compressed;  // BLOCK_INPUT_CAPACITY bytes
    std::uint8_t* plain;       // LZPT_BLOCK_SIZE bytes
};

struct BlockResult {
    lzpt_failure failure{};  // status LZPT_STATUS_OK: the block's bytes are in the plain buffer
    // The claim exceeds BLOCK_INPUT_CAPACITY and the container holds it: left
    // unread, for decode_large_block (failure.status is OK meanwhile).
    bool large = false;
};

// Fetches and decodes block `index`, whose TOC entry `entry` was read with
// `entry_status` (not OK: the entry could not be read, LZPT_AT_TOC). A
// claim beyond BLOCK_INPUT_CAPACITY that the container holds comes back
// `large`, unread; one of 2^31 bytes or more (which never decodes) as
// LZPT_STATUS_BAD_DATA, unread. A block the container does not hold is
// LZPT_STATUS_BAD_BLOCK; one it holds that cannot be read,
// LZPT_STATUS_READ_ERROR. Safe on any thread.
BlockResult decode_block(const BlockSource& source, std::uint32_t index, lzpt_status entry_status,
                         const std::uint8_t* entry, BlockBuffers buffers);

// Decodes block `index` (a `large` one) into `plain`, its bytes read a
// bounded piece at a time (lzpt_decode_block_read): memory stays bounded
// whatever it claims, and a block that fails early is read no further.
BlockResult decode_large_block(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                               std::uint8_t* plain);

#endif
