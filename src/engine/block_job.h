// One block of the restore: fetched with a positional read and decoded into
// a caller's buffer without a word printed, so that any thread may do it; the
// outcome is reported later, in table order, by report_block_failure with the
// messages the printing reader and decoder give.
#ifndef LZPT_BLOCK_JOB_H
#define LZPT_BLOCK_JOB_H

#include "lzpt.h"

#include <cstdint>
#include <cstdio>

// Compressed bytes a buffer of the ring holds. The packer's blocks take at
// most 65,544 bytes and a block of one LZ chunk of literals 73,731; a larger
// claim is read in pieces (decode_large_block).
inline constexpr std::uint32_t BLOCK_INPUT_CAPACITY = 80 * 1024;

enum class BlockOutcome : std::uint8_t {
    restored,       // the block's LZPT_BLOCK_SIZE bytes are in the plain buffer
    read_failed,    // the file does not hold the block (or its TOC entry)
    no_memory,      // the buffer for a large claim could not be allocated
    decode_failed,  // malformed: `status` and `method` tell how
    short_block,    // the data ran out before the block was full
    too_large,      // the claim exceeds BLOCK_INPUT_CAPACITY: decode_large_block's task
};

struct BlockResult {
    BlockOutcome outcome = BlockOutcome::read_failed;
    lzpt_status status = LZPT_STATUS_OK;  // of the decoder, for decode_failed
    std::uint8_t method = 0;              // for LZPT_STATUS_UNKNOWN_METHOD
};

// What a block is fetched from.
struct BlockSource {
    std::FILE* file;          // read with positional reads only
    std::uint64_t file_size;  // as at the start of the run
    std::uint32_t block_count;
};

// The buffers one block is fetched and decoded with.
struct BlockBuffers {
    std::uint8_t* compressed;  // BLOCK_INPUT_CAPACITY bytes
    std::uint8_t* plain;       // LZPT_BLOCK_SIZE bytes
};

// Fetches and decodes block `index`, whose TOC entry `entry` was read with
// `entry_status`. A claim beyond BLOCK_INPUT_CAPACITY that the file holds
// comes back as too_large, unread; one of 2^31 bytes or more (which never
// decodes) as decode_failed, unread. Prints nothing; safe on any thread.
BlockResult decode_block(const BlockSource& source, std::uint32_t index, lzpt_status entry_status,
                         const std::uint8_t* entry, BlockBuffers buffers);

// Decodes block `index` (a too_large one) into `plain`, its bytes read a
// bounded piece at a time (lzpt_decode_block_read): memory stays bounded
// whatever it claims, and a block that fails early is read no further.
// Prints nothing.
BlockResult decode_large_block(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                               std::uint8_t* plain);

// Prints what a failure of block `index` shows the user (the reader's or the
// decoder's line, then the driver's; "ERROR!" for a short block).
void report_block_failure(const BlockResult& result, std::uint32_t index);

#endif
