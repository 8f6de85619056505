#include "block_job.h"

#include "container_source.h"
#include "lzpt_block_reader.h"
#include "lzpt_codec.h"
#include "lzpt_container.h"
#include "positional_io.h"

namespace {

bool is_last(const BlockSource& source, std::uint32_t index) { return index + 1 == source.block_count; }

// What a block's decode status means for the restore.
BlockOutcome outcome_of(lzpt_status status) {
    switch (status) {
        case LZPT_STATUS_OK:
            return BlockOutcome::restored;
        case LZPT_STATUS_SHORT_BLOCK:
            return BlockOutcome::short_block;
        case LZPT_STATUS_NO_MEMORY:
            return BlockOutcome::no_memory;
        case LZPT_STATUS_READ_ERROR:
            return BlockOutcome::read_failed;  // the file shrank, or a read failed
        default:
            return BlockOutcome::decode_failed;
    }
}

// Reads the block whose entry is `entry` into `compressed` (room for its
// whole claim) and decodes it into `plain`.
BlockResult read_and_decode(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                            std::uint8_t* compressed, std::uint8_t* plain) {
    BlockResult result;
    lzpt_toc_entry block{};
    lzpt_parse_toc_entry(entry, 0, 0, &block);
    const std::uint64_t n = read_at(source.file, block.block_offset, compressed, block.compressed_size);
    // The file as far as the read saw it: the last block may miss 3 bytes.
    if (lzpt_parse_toc_entry(entry, block.block_offset + n, is_last(source, index) ? 1 : 0, &block) != LZPT_STATUS_OK) {
        result.outcome = BlockOutcome::read_failed;
        return result;
    }
    result.status = lzpt_decode_block(compressed, static_cast<std::size_t>(n), plain, &result.method);
    result.outcome = outcome_of(result.status);
    return result;
}

}  // namespace

BlockResult decode_block(const BlockSource& source, std::uint32_t index, lzpt_status entry_status,
                         const std::uint8_t* entry, BlockBuffers buffers) {
    BlockResult result;
    if (entry_status != LZPT_STATUS_OK) {
        result.outcome = BlockOutcome::read_failed;
        return result;
    }
    lzpt_toc_entry block{};
    const lzpt_status status = lzpt_parse_toc_entry(entry, source.file_size, is_last(source, index) ? 1 : 0, &block);
    if (block.compressed_size <= BLOCK_INPUT_CAPACITY) {
        // A small claim is read at once: the read tells whether the file holds it.
        return read_and_decode(source, index, entry, buffers.compressed, buffers.plain);
    }
    // A large claim is checked against the file's size before anything is read.
    if (status != LZPT_STATUS_OK) {
        result.outcome = BlockOutcome::read_failed;
    } else if (block.present >= LZPT_MAX_BLOCK_INPUT) {
        result.outcome = BlockOutcome::decode_failed;
        result.status = LZPT_STATUS_BAD_DATA;
    } else {
        result.outcome = BlockOutcome::too_large;
    }
    return result;
}

namespace {

// Where a large block's bytes are read from, for lzpt_decode_block_read.
struct LargeBlock {
    std::FILE* file;
    std::uint64_t offset;
};

bool read_large_block(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    const auto* block = static_cast<const LargeBlock*>(context);
    return read_at(block->file, block->offset + offset, dst, size) == size;
}

}  // namespace

BlockResult decode_large_block(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                               std::uint8_t* plain) {
    // decode_block checked the claim against the file's size.
    lzpt_toc_entry block{};
    lzpt_parse_toc_entry(entry, source.file_size, is_last(source, index) ? 1 : 0, &block);
    LargeBlock from{source.file, block.block_offset};
    BlockResult result;
    result.status = lzpt_decode_block_read(read_large_block, &from, block.present, plain, &result.method);
    result.outcome = outcome_of(result.status);
    return result;
}

void report_block_failure(const BlockResult& result, std::uint32_t index) {
    // "LZTP" in the block messages is the tool's spelling, kept as users see it.
    const int number = static_cast<int>(index);
    switch (result.outcome) {
        case BlockOutcome::read_failed:
            lzpt_report_block_failure(LZPT_STATUS_BAD_BLOCK);
            std::fprintf(stderr, "Error reading LZTP block #%d\n", number);
            break;
        case BlockOutcome::no_memory:
            lzpt_report_block_failure(LZPT_STATUS_NO_MEMORY);
            std::fprintf(stderr, "Error reading LZTP block #%d\n", number);
            break;
        case BlockOutcome::decode_failed:
            lzpt_report_decode_failure(result.status, result.method);
            std::fprintf(stderr, "Error decompressing LZTP block #%d\n", number);
            break;
        case BlockOutcome::short_block:
            std::fputs("ERROR!\n", stdout);
            break;
        case BlockOutcome::restored:
        case BlockOutcome::too_large:
            break;
    }
}
