// The container writer: blocks straight to a seekable output, or held until
// the TOC is known.
#include "lzpt_format.h"
#include "lzpt_pack_container.h"
#include "temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

void put_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

bool write_all(std::FILE* out, const std::uint8_t* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, out) == size;
}

// A buffer grown by doubling with realloc, so that running short is a status.
struct Grown {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

bool grow_append(Grown& g, const std::uint8_t* data, std::size_t size, std::size_t limit) {
    if (g.size + size > g.capacity) {
        std::size_t capacity = g.capacity == 0 ? 4096 : g.capacity;
        while (capacity < g.size + size) {
            capacity *= 2;
        }
        if (capacity > limit) {
            capacity = limit;
            if (capacity < g.size + size) {
                return false;
            }
        }
        void* grown = std::realloc(g.bytes, capacity);
        if (grown == nullptr) {
            return false;
        }
        g.bytes = static_cast<std::uint8_t*>(grown);
        g.capacity = capacity;
    }
    std::memcpy(g.bytes + g.size, data, size);
    g.size += size;
    return true;
}

}  // namespace

struct LzptContainerWriter {
    std::FILE* out;
    bool seekable;
    bool started = false;
    std::size_t hold_in_memory;
    Grown toc;
    Grown held;                     // blocks held in memory
    std::FILE* spill = nullptr;     // and beyond the bound, in a temporary file
    std::uint64_t block_bytes = 0;  // of all blocks so far
    std::uint32_t block_count = 0;
    std::uint8_t reserved[4] = {};  // header bytes 4 to 7
};

LzptContainerWriter* lzpt_writer_new(std::FILE* out, bool seekable, std::size_t hold_in_memory) {
    auto* w = new (std::nothrow) LzptContainerWriter{out, seekable, false, hold_in_memory, {}, {}, nullptr, 0, 0};
    return w;
}

void lzpt_writer_free(LzptContainerWriter* w) {
    if (w == nullptr) {
        return;
    }
    std::free(w->toc.bytes);
    std::free(w->held.bytes);
    if (w->spill != nullptr) {
        std::fclose(w->spill);
    }
    delete w;
}

void lzpt_writer_set_reserved(LzptContainerWriter* w, const std::uint8_t* reserved) {
    std::memcpy(w->reserved, reserved, sizeof w->reserved);
}

std::uint64_t lzpt_writer_block_bytes(const LzptContainerWriter* w) { return w->block_bytes; }
std::uint32_t lzpt_writer_block_count(const LzptContainerWriter* w) { return w->block_count; }

namespace {

// On a seekable output, writes the header's placeholder once, before the
// first bytes after it. Until the final header replaces it, the placeholder
// has no magic.
bool start(LzptContainerWriter* w) {
    if (w->started) {
        return true;
    }
    const std::uint8_t zeros[LZPT_HEADER_SIZE] = {};
    w->started = write_all(w->out, zeros, sizeof zeros);
    return w->started;
}

}  // namespace

int lzpt_writer_add(LzptContainerWriter* w, const std::uint8_t* packed, std::size_t size) {
    const std::uint64_t position = LZPT_HEADER_SIZE + w->block_bytes;
    if (!lzpt_container_fits(position + size, std::uint64_t{w->block_count} + 1)) {
        return LZPT_PACK_TOO_LARGE;
    }
    std::uint8_t entry[LZPT_TOC_ENTRY_SIZE];
    put_le32(entry, static_cast<std::uint32_t>(position));
    put_le32(entry + 4, static_cast<std::uint32_t>(size));
    if (!grow_append(w->toc, entry, sizeof entry, SIZE_MAX)) {
        return LZPT_PACK_NO_MEMORY;
    }
    if (w->seekable) {
        if (!start(w) || !write_all(w->out, packed, size)) {
            return LZPT_PACK_WRITE_ERROR;
        }
    } else if (w->spill != nullptr || !grow_append(w->held, packed, size, w->hold_in_memory)) {
        if (w->spill == nullptr) {
            w->spill = lzpt_temporary_file();
            if (w->spill == nullptr) {
                return LZPT_PACK_TEMP_ERROR;
            }
        }
        if (!write_all(w->spill, packed, size)) {
            return LZPT_PACK_TEMP_ERROR;
        }
    }
    w->block_bytes += size;
    ++w->block_count;
    return LZPT_PACK_OK;
}

int lzpt_writer_finish(LzptContainerWriter* w, const std::uint8_t* tail, std::size_t tail_size) {
    const std::uint64_t toc_offset = LZPT_HEADER_SIZE + w->block_bytes;
    std::uint8_t header[LZPT_HEADER_SIZE] = {};
    std::memcpy(header, LZPT_MAGIC, sizeof LZPT_MAGIC);
    std::memcpy(header + 4, w->reserved, sizeof w->reserved);
    put_le32(header + 8, static_cast<std::uint32_t>(toc_offset));
    put_le32(header + 12, static_cast<std::uint32_t>(w->toc.size));

    if (w->seekable) {
        if (!start(w) || !write_all(w->out, w->toc.bytes, w->toc.size) || !write_all(w->out, tail, tail_size) ||
            std::fflush(w->out) != 0 || std::fseek(w->out, 0, SEEK_SET) != 0 ||
            !write_all(w->out, header, sizeof header) || std::fflush(w->out) != 0) {
            return LZPT_PACK_WRITE_ERROR;
        }
        return LZPT_PACK_OK;
    }

    if (!write_all(w->out, header, sizeof header) || !write_all(w->out, w->held.bytes, w->held.size)) {
        return LZPT_PACK_WRITE_ERROR;
    }
    if (w->spill != nullptr) {
        if (std::fflush(w->spill) != 0 || std::fseek(w->spill, 0, SEEK_SET) != 0) {
            return LZPT_PACK_TEMP_ERROR;
        }
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, w->spill);
            if (n == 0) {
                break;
            }
            if (!write_all(w->out, chunk, n)) {
                return LZPT_PACK_WRITE_ERROR;
            }
        }
        if (std::ferror(w->spill) != 0) {
            return LZPT_PACK_TEMP_ERROR;
        }
    }
    if (!write_all(w->out, w->toc.bytes, w->toc.size) || !write_all(w->out, tail, tail_size) ||
        std::fflush(w->out) != 0) {
        return LZPT_PACK_WRITE_ERROR;
    }
    return LZPT_PACK_OK;
}
