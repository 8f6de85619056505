// One block of the restore: fetched with positional reads of the source and
// decoded into a caller's buffer without a word printed, so that any thread
// may do it. Its outcome is a failure record (status OK when it restored),
// which the restore hands to its caller in table order.
#ifndef LZPT_BLOCK_JOB_H
#define LZPT_BLOCK_JOB_H

#include "lzpt.h"
#include "source.h"

#include <cstdint>

namespace lzpt {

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

// What a block is checked against, read before it is decoded: its TOC entry
// and, when the restore checks blocks, the trailer's checksum of it.
struct BlockEntry {
    lzpt_status toc_status = LZPT_STATUS_OK;  // not OK: the entry could not be read
    int toc_error = 0;                        // errno then
    std::uint8_t toc[LZPT_TOC_ENTRY_SIZE] = {};
    bool checked = false;  // the restored bytes must match `sum`
    lzpt_status sum_status = LZPT_STATUS_OK;
    int sum_error = 0;  // errno of an unreadable checksum
    std::uint64_t sum = 0;
};

struct BlockResult {
    lzpt_failure failure{};  // status LZPT_STATUS_OK: the block's bytes are in the plain buffer
    // The claim exceeds BLOCK_INPUT_CAPACITY and the container holds it: left
    // unread (failure.status is OK meanwhile), to be restored with
    // `large_now` on the thread that may take the memory for it.
    bool large = false;
};

// The one step of every restore and range read: block `index` fetched,
// decoded and checked. Its entry is parsed once, against the bytes the
// container holds. A claim up to BLOCK_INPUT_CAPACITY is read at once into
// `buffers.compressed` (the read tells whether the container holds it); a
// larger one is checked against the container's size before anything is
// read, then with `large_now` decoded from bounded pieces, read only as far
// as the decoder gets (decode_block_read), and without it comes back
// `large`, unread. A claim of 2^31 bytes or more (which never decodes) is
// LZPT_STATUS_BAD_DATA, unread. A block the container does not hold is
// LZPT_STATUS_BAD_BLOCK; one it holds that cannot be read,
// LZPT_STATUS_READ_ERROR; an entry that could not be read, READ_ERROR at
// LZPT_AT_TOC; a checked block whose checksum cannot be read, READ_ERROR at
// LZPT_AT_TRAILER, and one whose bytes do not match it, LZPT_STATUS_CHECKSUM.
// Safe on any thread.
BlockResult restore_block(const BlockSource& source, std::uint32_t index, const BlockEntry& entry, BlockBuffers buffers,
                          bool large_now);

// Whether a restored block matches the trailer's checksum `sum`.
bool block_matches(const std::uint8_t* plain, std::uint64_t sum);

}  // namespace lzpt

#endif
