#include "block_job.h"

#include "lzpt_block_reader.h"

#include <algorithm>
#include <cerrno>

namespace {

bool is_last(const BlockSource& source, std::uint32_t index) { return index + 1 == source.block_count; }

BlockResult failed(std::uint32_t index, lzpt_status status, int system_error = 0) {
    BlockResult result;
    result.failure.status = status;
    result.failure.place = LZPT_AT_BLOCK;
    result.failure.block = index;
    result.failure.system_error = system_error;
    return result;
}

BlockResult decoded(std::uint32_t index, lzpt_status status, std::uint8_t method) {
    if (status == LZPT_STATUS_OK) {
        BlockResult result;
        result.failure.block = index;
        return result;
    }
    BlockResult result = failed(index, status, status == LZPT_STATUS_READ_ERROR ? errno : 0);
    result.failure.method = status == LZPT_STATUS_UNKNOWN_METHOD ? method : 0;
    return result;
}

// Reads the block whose entry is `entry` into `compressed` (room for its
// whole claim) and decodes it into `plain`.
BlockResult read_and_decode(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                            std::uint8_t* compressed, std::uint8_t* plain) {
    lzpt_toc_entry block{};
    lzpt_parse_toc_entry(entry, 0, 0, &block);
    // Only the container's own bytes: a joined container's are not its.
    const std::uint64_t held = block.block_offset < source.size ? source.size - block.block_offset : 0;
    errno = 0;
    const std::uint64_t n = source_read(*source.source, source.base + block.block_offset, compressed,
                                        std::min<std::uint64_t>(block.compressed_size, held));
    // The container as far as the read saw it: the last block may miss 3 bytes.
    const int last = is_last(source, index) ? 1 : 0;
    if (lzpt_parse_toc_entry(entry, block.block_offset + n, last, &block) != LZPT_STATUS_OK) {
        // Not there, or there and unreadable.
        const int e = errno;
        return lzpt_parse_toc_entry(entry, source.size, last, &block) != LZPT_STATUS_OK
                   ? failed(index, LZPT_STATUS_BAD_BLOCK)
                   : failed(index, LZPT_STATUS_READ_ERROR, e != 0 ? e : EIO);
    }
    std::uint8_t method = 0;
    const lzpt_status status = lzpt_decode_block(compressed, static_cast<std::size_t>(n), plain, &method);
    return decoded(index, status, method);
}

}  // namespace

BlockResult decode_block(const BlockSource& source, std::uint32_t index, lzpt_status entry_status,
                         const std::uint8_t* entry, BlockBuffers buffers) {
    if (entry_status != LZPT_STATUS_OK) {
        BlockResult result = failed(index, LZPT_STATUS_READ_ERROR, errno != 0 ? errno : EIO);
        result.failure.place = LZPT_AT_TOC;
        return result;
    }
    lzpt_toc_entry block{};
    const lzpt_status status = lzpt_parse_toc_entry(entry, source.size, is_last(source, index) ? 1 : 0, &block);
    if (block.compressed_size <= BLOCK_INPUT_CAPACITY) {
        // A small claim is read at once: the read tells whether the container holds it.
        return read_and_decode(source, index, entry, buffers.compressed, buffers.plain);
    }
    // A large claim is checked against the container's size before anything is read.
    if (status != LZPT_STATUS_OK) {
        return failed(index, LZPT_STATUS_BAD_BLOCK);
    }
    if (block.present >= LZPT_MAX_BLOCK_INPUT) {
        return failed(index, LZPT_STATUS_BAD_DATA);
    }
    BlockResult result;
    result.failure.block = index;
    result.large = true;
    return result;
}

namespace {

// Where a large block's bytes are read from, for lzpt_decode_block_read.
struct LargeBlock {
    const lzpt_source* source;
    std::uint64_t offset;
};

bool read_large_block(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    const auto* block = static_cast<const LargeBlock*>(context);
    return source_read(*block->source, block->offset + offset, dst, size) == size;
}

}  // namespace

BlockResult decode_large_block(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                               std::uint8_t* plain) {
    // decode_block checked the claim against the container's size.
    lzpt_toc_entry block{};
    lzpt_parse_toc_entry(entry, source.size, is_last(source, index) ? 1 : 0, &block);
    LargeBlock from{source.source, source.base + block.block_offset};
    std::uint8_t method = 0;
    errno = 0;
    const lzpt_status status = lzpt_decode_block_read(read_large_block, &from, block.present, plain, &method);
    return decoded(index, status, method);
}
