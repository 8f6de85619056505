/*
 * Restores one block and reports the outcome as a value. Control runs from restore_block to
 * fetch_and_decode, which parses the TOC entry and sends a small claim through one read into the
 * compressed buffer, and a large one through a callback the decoder pulls bytes from. Both ways
 * end in decoded, which turns the decoder's status into a BlockResult; the checksum is compared
 * last, over the finished plain buffer. System errors travel through errno, cleared ahead of each
 * read and picked up before other work can change it.
 */
#include "block_job.h"

#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"

#include <algorithm>
#include <cerrno>

namespace lzpt {

namespace {

BlockResult failed(std::uint32_t index, lzpt_status status, lzpt_failure_place place, int system_error = 0) {
    BlockResult result;
    result.failure.status = status;
    result.failure.place = place;
    result.failure.block = index;
    result.failure.system_error = system_error;
    return result;
}

// Callers pass `method` and `read_error` whatever happened; each is kept only under the status
// that gives it meaning, so a leftover errno never reaches a record about bad data.
BlockResult decoded(std::uint32_t index, lzpt_status status, std::uint8_t method, int read_error) {
    if (status == LZPT_STATUS_OK) {
        BlockResult result;
        result.failure.block = index;
        return result;
    }
    BlockResult result = failed(index, status, LZPT_AT_BLOCK, status == LZPT_STATUS_READ_ERROR ? read_error : 0);
    result.failure.method = status == LZPT_STATUS_UNKNOWN_METHOD ? method : 0;
    return result;
}

// Reads the block of `block` (a claim of at most BLOCK_INPUT_CAPACITY) into
// `compressed` and decodes it into `plain`.
BlockResult read_and_decode(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry, bool last,
                            lzpt_toc_entry block, BlockBuffers buffers) {
    // Only the container's own bytes: a joined container's are not its.
    const std::uint64_t held = block.block_offset < source.size ? source.size - block.block_offset : 0;
    // Cleared so that an older error is not taken for this read's; a short read that leaves it 0
    // is reported as EIO.
    errno = 0;
    const std::uint64_t n = source_read(*source.source, source.base + block.block_offset, buffers.compressed,
                                        std::min<std::uint64_t>(block.compressed_size, held));
    // The container as far as the read saw it: the last block may miss 3 bytes.
    if (parse_toc_entry(entry, block.block_offset + n, last ? 1 : 0, &block) != LZPT_STATUS_OK) {
        // Not there, or there and unreadable.
        const int e = errno;
        // The same entry is parsed against the container's full size to tell the two causes apart.
        // With size 1000, offset 900 and a claim of 100, a read of 60 bytes fails above (960 falls
        // 40 short) but passes here, so it is a read error; a claim of 200 fails here too and is a
        // bad block.
        return parse_toc_entry(entry, source.size, last ? 1 : 0, &block) != LZPT_STATUS_OK
                   ? failed(index, LZPT_STATUS_BAD_BLOCK, LZPT_AT_BLOCK)
                   : failed(index, LZPT_STATUS_READ_ERROR, LZPT_AT_BLOCK, e != 0 ? e : EIO);
    }
    std::uint8_t method = 0;
    errno = 0;
    // Given `n`, not the claim, since the last block may have come up short within its slack.
    const lzpt_status status = decode_block(buffers.compressed, static_cast<std::size_t>(n), buffers.plain, &method);
    return decoded(index, status, method, errno);
}

// Where a large block's bytes are read from, for decode_block_read.
struct LargeBlock {
    const lzpt_source* source;
    std::uint64_t offset;
    int system_error;
};

// `offset` counts from the block's start. The error is stored in the context because errno may
// have changed by the time the decoder returns.
bool read_large_block(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    auto* block = static_cast<LargeBlock*>(context);
    errno = 0;
    if (source_read(*block->source, block->offset + offset, dst, size) != size) {
        block->system_error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

BlockResult decode_large(const BlockSource& source, std::uint32_t index, const lzpt_toc_entry& block,
                         std::uint8_t* plain) {
    LargeBlock from{source.source, source.base + block.block_offset, 0};
    std::uint8_t method = 0;
    const lzpt_status status = decode_block_read(read_large_block, &from, block.present, plain, &method);
    return decoded(index, status, method, from.system_error);
}

BlockResult fetch_and_decode(const BlockSource& source, std::uint32_t index, const BlockEntry& entry,
                             BlockBuffers buffers, bool large_now) {
    if (entry.toc_status != LZPT_STATUS_OK) {
        return failed(index, LZPT_STATUS_READ_ERROR, LZPT_AT_TOC, entry.toc_error != 0 ? entry.toc_error : EIO);
    }
    const bool last = index + 1 == source.block_count;
    lzpt_toc_entry block{};
    // The status waits until the claim's size is known: parse_toc_entry fills `block` even when it
    // fails.
    const lzpt_status status = parse_toc_entry(entry.toc, source.size, last ? 1 : 0, &block);
    if (block.compressed_size <= BLOCK_INPUT_CAPACITY) {
        // A small claim is read at once: the read tells whether the container holds it.
        return read_and_decode(source, index, entry.toc, last, block, buffers);
    }
    // A large claim is checked against the container's size before anything is read.
    if (status != LZPT_STATUS_OK) {
        return failed(index, LZPT_STATUS_BAD_BLOCK, LZPT_AT_BLOCK);
    }
    if (block.present >= LZPT_MAX_BLOCK_INPUT) {
        return failed(index, LZPT_STATUS_BAD_DATA, LZPT_AT_BLOCK);
    }
    if (large_now) {
        return decode_large(source, index, block, buffers.plain);
    }
    BlockResult result;
    result.failure.block = index;
    result.large = true;
    return result;
}

}  // namespace

bool block_matches(const std::uint8_t* plain, std::uint64_t sum) { return checksum_of(plain, LZPT_BLOCK_SIZE) == sum; }

BlockResult restore_block(const BlockSource& source, std::uint32_t index, const BlockEntry& entry, BlockBuffers buffers,
                          bool large_now) {
    BlockResult result = fetch_and_decode(source, index, entry, buffers, large_now);
    // A large block left unread also has status OK, so it needs its own test: its bytes are not in
    // the plain buffer yet.
    if (!entry.checked || result.large || result.failure.status != LZPT_STATUS_OK) {
        return result;
    }
    if (entry.sum_status != LZPT_STATUS_OK) {
        return failed(index, LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, entry.sum_error);
    }
    if (!block_matches(buffers.plain, entry.sum)) {
        return failed(index, LZPT_STATUS_CHECKSUM, LZPT_AT_BLOCK);
    }
    return result;
}

}  // namespace lzpt
