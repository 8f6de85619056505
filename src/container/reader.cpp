#include "lzpt_container.h"
#include "stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads exactly `size` bytes at `position`; returns the count that arrived.
std::uint64_t read_at(std::FILE* in, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    if (lzpt_seek(in, position) != 0) {
        return 0;
    }
    return size == 0 ? 0 : std::fread(dst, 1, size, in);
}

// Bytes the file holds from `position` to its end (0 when the size cannot be
// told). A size field that could claim much memory is checked against this
// before anything is allocated, so a header cannot make us reserve memory the
// file cannot fill.
std::uint64_t available_at(std::FILE* in, std::uint64_t position) {
    std::uint64_t size = 0;
    if (lzpt_stream_size(in, &size) != 0 || position >= size) {
        return 0;
    }
    return size - position;
}

// A block claiming at most this much is allocated and read without asking for
// the file's size first: asking seeks to the end of the file (a system call or
// more, and a refilled stream buffer) for every block, and a short read tells
// the same failure after the fact. Blocks of a well-formed container are far
// smaller.
constexpr std::uint64_t UNCHECKED_BLOCK_CLAIM = std::uint64_t{1} << 20;

// malloc(0) may legally return null; an empty TOC or block is no failure.
std::uint8_t* allocate(std::uint64_t size) { return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)); }

int read_field(std::FILE* in, std::uint64_t position, std::uint32_t* value) {
    std::uint8_t bytes[4];
    if (read_at(in, position, bytes, sizeof bytes) != sizeof bytes) {
        return 1;
    }
    *value = get_le32(bytes);
    return 0;
}

}  // namespace

int lzpt_read_toc(std::FILE* in, std::uint8_t** toc, std::int32_t* block_count) {
    std::uint8_t magic[4];
    if (read_at(in, 0, magic, sizeof magic) != sizeof magic || std::memcmp(magic, LZPT_MAGIC, sizeof magic) != 0) {
        std::fputs("lzpt_read_toc(): Bad magic!\n", stderr);
        return 1;
    }

    std::uint32_t toc_offset = 0;
    std::uint32_t toc_size = 0;
    if (read_field(in, 8, &toc_offset) != 0 || read_field(in, 12, &toc_size) != 0 ||
        toc_size > available_at(in, toc_offset)) {
        std::fputs("lzpt_read_toc(): Error reading TOC!\n", stderr);
        return 1;
    }

    std::uint8_t* buffer = allocate(toc_size);
    if (buffer == nullptr) {
        std::fputs("lzpt_read_toc(): Error allocating TOC!\n", stderr);
        return 1;
    }
    if (toc_size != 0 && read_at(in, toc_offset, buffer, toc_size) != toc_size) {
        std::free(buffer);
        std::fputs("lzpt_read_toc(): Error reading TOC!\n", stderr);
        return 1;
    }

    *toc = buffer;
    *block_count = static_cast<std::int32_t>(toc_size / LZPT_TOC_ENTRY_SIZE);
    return 0;
}

int lzpt_read_block(std::FILE* in, std::int32_t index, const std::uint8_t* toc, std::uint64_t block_count,
                    std::uint8_t** compressed, std::uint64_t* count) {
    *compressed = nullptr;
    *count = 0;

    // Widened with its sign: a negative index compares as too large.
    const auto wide_index = static_cast<std::uint64_t>(static_cast<std::int64_t>(index));
    if (wide_index >= block_count) {
        return 1;
    }
    const std::uint8_t* entry = toc + wide_index * LZPT_TOC_ENTRY_SIZE;
    const std::uint32_t block_offset = get_le32(entry);
    const std::uint32_t compressed_size = get_le32(entry + 4);
    const bool is_last = wide_index == block_count - 1;

    // For a large claim, the shortfall the read will meet, known before
    // allocating anything.
    const std::uint64_t allowed_shortfall = is_last ? LZPT_LAST_BLOCK_SLACK : 0;
    if (compressed_size > UNCHECKED_BLOCK_CLAIM) {
        const std::uint64_t available = available_at(in, block_offset);
        const std::uint64_t expected_shortfall = compressed_size > available ? compressed_size - available : 0;
        if (expected_shortfall > allowed_shortfall) {
            std::fputs("lzpt_read_block(): block read error!\n", stderr);
            return 1;
        }
    }

    std::uint8_t* buffer = allocate(compressed_size);
    if (buffer == nullptr) {
        std::fputs("lzpt_read_block(): allocation error!\n", stderr);
        return 1;
    }
    const std::uint64_t n = read_at(in, block_offset, buffer, compressed_size);
    if (compressed_size - n > allowed_shortfall) {
        std::free(buffer);
        std::fputs("lzpt_read_block(): block read error!\n", stderr);
        return 1;
    }

    *compressed = buffer;
    *count = n;
    return 0;
}

void lzpt_free_toc(std::uint8_t* toc, std::int32_t /*block_count*/) { std::free(toc); }
