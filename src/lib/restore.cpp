// Restoring whole containers, from a file or from memory, block by block into
// the caller's sink, with memory bounded whatever the container claims.
#include "lzpt.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, Free>;

struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Close>;

// TOC entries read from a file at a time.
constexpr std::size_t TOC_BATCH = 512;

// Where the container's bytes are: all in memory, or in a file read in parts.
struct Source {
    const std::uint8_t* memory;  // null for a file
    std::FILE* file;
    std::uint64_t size;
};

// The `count` bytes at `position`, which the caller has checked lie within
// the source: in place from memory, or read from the file into `scratch`.
// Null when the read fails.
const std::uint8_t* fetch(const Source& source, std::uint64_t position, std::size_t count, std::uint8_t* scratch) {
    static const std::uint8_t nothing = 0;
    if (count == 0) {
        return &nothing;
    }
    if (source.memory != nullptr) {
        return source.memory + position;
    }
    if (lzpt_seek(source.file, position) != 0 || std::fread(scratch, 1, count, source.file) != count) {
        return nullptr;
    }
    return scratch;
}

// Where a long block's bytes are read from, for lzpt_decode_block_read.
struct LongBlock {
    std::FILE* file;
    std::uint64_t offset;
};

bool read_long_block(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    const auto* block = static_cast<const LongBlock*>(context);
    return lzpt_seek(block->file, block->offset + offset) == 0 && std::fread(dst, 1, size, block->file) == size;
}

lzpt_status restore(const Source& source, lzpt_sink sink, void* user) {
    std::uint8_t header_bytes[LZPT_HEADER_SIZE];
    const auto header_count = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, LZPT_HEADER_SIZE));
    const std::uint8_t* bytes = fetch(source, 0, header_count, header_bytes);
    if (bytes == nullptr) {
        return LZPT_STATUS_READ_ERROR;
    }
    lzpt_header header{};
    lzpt_status status = lzpt_parse_header(bytes, header_count, source.size, &header);
    if (status != LZPT_STATUS_OK) {
        return status;
    }

    const Buffer block(static_cast<std::uint8_t*>(std::malloc(LZPT_BLOCK_SIZE)));
    if (!block) {
        return LZPT_STATUS_NO_MEMORY;
    }
    // Read buffers, for a file only: part of the TOC, and a block's bytes,
    // grown to the largest block met up to LZPT_BLOCK_PREFIX. A well-formed
    // block takes little more than 65,536 bytes, but nothing bounds a block
    // that restores: once full, its last LZ chunk may go on with matches cut
    // to nothing. So a longer block is decoded from bounded pieces
    // (lzpt_decode_block_read), and a claim of 2 GiB or more, which never
    // decodes, is refused unread.
    Buffer toc_part;
    Buffer compressed;
    std::size_t compressed_room = 0;
    if (source.memory == nullptr) {
        toc_part.reset(static_cast<std::uint8_t*>(std::malloc(TOC_BATCH * LZPT_TOC_ENTRY_SIZE)));
        if (!toc_part) {
            return LZPT_STATUS_NO_MEMORY;
        }
    }

    for (std::uint32_t first = 0; first < header.block_count; first += TOC_BATCH) {
        const auto batch = static_cast<std::uint32_t>(std::min<std::uint64_t>(TOC_BATCH, header.block_count - first));
        const std::uint8_t* entries = fetch(source, std::uint64_t{header.toc_offset} + std::uint64_t{first} * 8,
                                            std::size_t{batch} * LZPT_TOC_ENTRY_SIZE, toc_part.get());
        if (entries == nullptr) {
            return LZPT_STATUS_READ_ERROR;
        }
        for (std::uint32_t k = 0; k < batch; ++k) {
            const int is_last = first + k == header.block_count - 1 ? 1 : 0;
            lzpt_toc_entry entry{};
            status = lzpt_parse_toc_entry(entries + std::size_t{k} * LZPT_TOC_ENTRY_SIZE, source.size, is_last, &entry);
            if (status != LZPT_STATUS_OK) {
                return status;
            }
            if (entry.present >= LZPT_MAX_BLOCK_INPUT) {
                return LZPT_STATUS_BAD_DATA;
            }
            const std::size_t count = entry.present;
            if (source.memory == nullptr && count > LZPT_BLOCK_PREFIX) {
                LongBlock from{source.file, entry.block_offset};
                status = lzpt_decode_block_read(read_long_block, &from, count, block.get(), nullptr);
                if (status != LZPT_STATUS_OK) {
                    return status;
                }
                if (sink(user, block.get(), LZPT_BLOCK_SIZE) != 0) {
                    return LZPT_STATUS_WRITE_ERROR;
                }
                continue;
            }
            if (source.memory == nullptr && count > compressed_room) {
                compressed.reset(static_cast<std::uint8_t*>(std::malloc(count)));
                compressed_room = compressed ? count : 0;
                if (!compressed) {
                    return LZPT_STATUS_NO_MEMORY;
                }
            }
            const std::uint8_t* data = fetch(source, entry.block_offset, count, compressed.get());
            if (data == nullptr) {
                return LZPT_STATUS_READ_ERROR;
            }
            status = lzpt_decode_block(data, count, block.get(), nullptr);
            if (status != LZPT_STATUS_OK) {
                return status;
            }
            if (sink(user, block.get(), LZPT_BLOCK_SIZE) != 0) {
                return LZPT_STATUS_WRITE_ERROR;
            }
        }
    }
    return LZPT_STATUS_OK;
}

}  // namespace

lzpt_status lzpt_restore_file(const char* path, lzpt_sink sink, void* user) {
    if (path == nullptr || sink == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    const File file(std::fopen(path, "rb"));
    if (!file) {
        return LZPT_STATUS_READ_ERROR;
    }
    Source source{nullptr, file.get(), 0};
    if (lzpt_stream_size(file.get(), &source.size) != 0) {
        return LZPT_STATUS_READ_ERROR;
    }
    return restore(source, sink, user);
}

lzpt_status lzpt_restore_memory(const std::uint8_t* src, std::size_t size, lzpt_sink sink, void* user) {
    if ((src == nullptr && size > 0) || sink == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    static const std::uint8_t nothing = 0;  // a null `src` of 0 bytes is still memory
    return restore(Source{src != nullptr ? src : &nothing, nullptr, size}, sink, user);
}
