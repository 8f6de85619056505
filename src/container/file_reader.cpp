#include "lzpt_container.h"
#include "lzpt_messages.h"
#include "stream.h"

#include <cstdlib>
#include <cstring>

namespace lzpt {

namespace {

// Reads exactly `size` bytes at `position`; returns the count that arrived.
std::uint64_t read_at(std::FILE* in, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    if (!seek_stream(in, position)) {
        return 0;
    }
    return size == 0 ? 0 : std::fread(dst, 1, size, in);
}

// A block claiming at most this much is allocated and read without asking for
// the file's size first: asking seeks to the end of the file (a system call or
// more, and a refilled stream buffer) for every block, and a short read tells
// the same failure after the fact. Blocks of a well-formed container are far
// smaller.
constexpr std::uint64_t UNCHECKED_BLOCK_CLAIM = std::uint64_t{1} << 20;

// malloc(0) may legally return null; an empty TOC or block is no failure.
std::uint8_t* allocate(std::uint64_t size) { return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)); }

}  // namespace

int read_toc(std::FILE* in, std::uint8_t** toc, std::int32_t* block_count) {
    std::uint8_t bytes[LZPT_HEADER_SIZE];
    const std::uint64_t got = read_at(in, 0, bytes, sizeof bytes);
    lzpt_header header{};
    const lzpt_status status = parse_header(bytes, got, file_size(in), &header);
    if (status != LZPT_STATUS_OK) {
        report_toc_failure(status);
        return 1;
    }

    std::uint8_t* buffer = allocate(header.toc_size);
    if (buffer == nullptr) {
        report_toc_failure(LZPT_STATUS_NO_MEMORY);
        return 1;
    }
    if (header.toc_size != 0 && read_at(in, header.toc_offset, buffer, header.toc_size) != header.toc_size) {
        std::free(buffer);
        report_toc_failure(LZPT_STATUS_READ_ERROR);
        return 1;
    }

    *toc = buffer;
    *block_count = static_cast<std::int32_t>(header.block_count);
    return 0;
}

int read_block(std::FILE* in, std::int32_t index, const std::uint8_t* toc, std::uint64_t block_count,
               std::uint8_t** compressed, std::uint64_t* count) {
    *compressed = nullptr;
    *count = 0;

    // Widened with its sign: a negative index compares as too large.
    const auto wide_index = static_cast<std::uint64_t>(static_cast<std::int64_t>(index));
    if (wide_index >= block_count) {
        return 1;
    }
    const std::uint8_t* entry = toc + wide_index * LZPT_TOC_ENTRY_SIZE;
    const int is_last = wide_index == block_count - 1 ? 1 : 0;
    lzpt_toc_entry block{};

    // A large claim is checked against the file's size before anything is
    // allocated; a small one is read at once, and the read tells the same.
    if (get_le32(entry + 4) > UNCHECKED_BLOCK_CLAIM &&
        parse_toc_entry(entry, file_size(in), is_last, &block) != LZPT_STATUS_OK) {
        report_block_failure(LZPT_STATUS_BAD_BLOCK);
        return 1;
    }
    const std::uint32_t block_offset = get_le32(entry);
    const std::uint32_t compressed_size = get_le32(entry + 4);
    std::uint8_t* buffer = allocate(compressed_size);
    if (buffer == nullptr) {
        report_block_failure(LZPT_STATUS_NO_MEMORY);
        return 1;
    }
    const std::uint64_t n = read_at(in, block_offset, buffer, compressed_size);
    // The file as far as the read saw it.
    if (parse_toc_entry(entry, block_offset + n, is_last, &block) != LZPT_STATUS_OK) {
        std::free(buffer);
        report_block_failure(LZPT_STATUS_BAD_BLOCK);
        return 1;
    }

    *compressed = buffer;
    *count = n;
    return 0;
}

// `block_count` is not needed to release the buffer.
void free_toc(std::uint8_t* toc, std::int32_t /*block_count*/) { std::free(toc); }

}  // namespace lzpt
