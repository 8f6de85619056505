// lzpt_pack_stream: header, blocks, TOC, then the header again with the
// TOC's position and size.
#include "lzpt_format.h"
#include "lzpt_pack.h"
#include "lzpt_pack_container.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, Free>;

void put_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

bool write_all(std::FILE* out, const std::uint8_t* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, out) == size;
}

// Until the final header replaces it, the placeholder has no magic: a run cut
// short leaves no file that passes for a container.
bool write_placeholder(std::FILE* out) {
    const std::uint8_t zeros[LZPT_HEADER_SIZE] = {};
    return write_all(out, zeros, sizeof zeros);
}

bool write_header(std::FILE* out, std::uint32_t toc_offset, std::uint32_t toc_size) {
    std::uint8_t header[LZPT_HEADER_SIZE] = {};  // the reserved bytes stay 0
    std::memcpy(header, LZPT_MAGIC, sizeof LZPT_MAGIC);
    put_le32(header + 8, toc_offset);
    put_le32(header + 12, toc_size);
    return write_all(out, header, sizeof header);
}

// The TOC in memory, grown as blocks are written.
struct Toc {
    Buffer bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

bool toc_append(Toc& toc, std::uint32_t block_offset, std::uint32_t compressed_size) {
    if (toc.size + LZPT_TOC_ENTRY_SIZE > toc.capacity) {
        const std::size_t capacity = toc.capacity == 0 ? 4096 : 2 * toc.capacity;
        void* grown = std::realloc(toc.bytes.get(), capacity);
        if (grown == nullptr) {
            return false;
        }
        static_cast<void>(toc.bytes.release());
        toc.bytes.reset(static_cast<std::uint8_t*>(grown));
        toc.capacity = capacity;
    }
    put_le32(toc.bytes.get() + toc.size, block_offset);
    put_le32(toc.bytes.get() + toc.size + 4, compressed_size);
    toc.size += LZPT_TOC_ENTRY_SIZE;
    return true;
}

}  // namespace

int lzpt_pack_stream(std::FILE* in, std::FILE* out, int level, std::uint64_t* input_size) {
    *input_size = 0;
    const Buffer block(static_cast<std::uint8_t*>(std::malloc(LZPT_BLOCK_SIZE)));
    const Buffer packed(static_cast<std::uint8_t*>(std::malloc(LZPT_PACKED_BLOCK_BOUND)));
    if (!block || !packed) {
        return LZPT_PACK_NO_MEMORY;
    }
    if (!write_placeholder(out)) {
        return LZPT_PACK_WRITE_ERROR;
    }

    Toc toc;
    std::uint64_t position = LZPT_HEADER_SIZE;
    constexpr auto block_size = static_cast<std::size_t>(LZPT_BLOCK_SIZE);
    for (;;) {
        const std::size_t n = std::fread(block.get(), 1, block_size, in);
        *input_size += n;
        if (n == 0) {
            break;
        }
        std::memset(block.get() + n, 0, block_size - n);
        const std::size_t size = lzpt_pack_block(block.get(), level, packed.get());
        if (!lzpt_container_fits(position + size, toc.size / LZPT_TOC_ENTRY_SIZE + 1)) {
            return LZPT_PACK_TOO_LARGE;
        }
        if (!write_all(out, packed.get(), size)) {
            return LZPT_PACK_WRITE_ERROR;
        }
        if (!toc_append(toc, static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(size))) {
            return LZPT_PACK_NO_MEMORY;
        }
        position += size;
        if (n < block_size) {
            break;  // end of input, or an error that ferror tells below
        }
    }
    if (std::ferror(in) != 0) {
        return LZPT_PACK_READ_ERROR;
    }

    if (!write_all(out, toc.bytes.get(), toc.size) || std::fseek(out, 0, SEEK_SET) != 0 ||
        !write_header(out, static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(toc.size)) ||
        std::fflush(out) != 0) {
        return LZPT_PACK_WRITE_ERROR;
    }
    return LZPT_PACK_OK;
}
