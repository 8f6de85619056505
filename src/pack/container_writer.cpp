// The container assembler: blocks straight to a seekable output, or held until
// the TOC is known.
#include "lzpt_byte_order.h"
#include "lzpt_format.h"
#include "lzpt_pack_container.h"
#include "spill_buffer.h"

#include <cstring>
#include <memory>
#include <new>

namespace lzpt {

namespace {

// A buffer grown by doubling, so that running short is a status.
struct Grown {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Appends `size` bytes, or returns false with `g` as it was: size, capacity and buffer change only
// once the larger allocation has succeeded.
bool grow_append(Grown& g, const std::uint8_t* data, std::size_t size) {
    // Keeps the sums below from wrapping round to a small number, which would skip the growth and
    // let the copy run past the buffer.
    if (g.size > SIZE_MAX - size) {
        return false;
    }
    if (g.size + size > g.capacity) {
        std::size_t capacity = g.capacity == 0 ? 4096 : g.capacity;
        while (capacity < g.size + size) {
            // Doubles until the bytes fit: 4096 held and 4100 needed gives 8192. Near the top it
            // settles at SIZE_MAX, since doubling again could wrap and the loop might never end.
            capacity = capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2;
        }
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]);
        if (!grown) {
            return false;
        }
        // On the first growth `bytes` is still null, which memcpy may not be given even for no
        // bytes.
        if (g.size > 0) {
            std::memcpy(grown.get(), g.bytes.get(), g.size);
        }
        g.bytes = std::move(grown);
        g.capacity = capacity;
    }
    std::memcpy(g.bytes.get() + g.size, data, size);
    g.size += size;
    return true;
}

}  // namespace

// `out.write_at` picks the mode for the whole run: set, blocks go straight out and `held` stays
// empty; null, they wait in `held` until assembler_finish.
struct ContainerAssembler {
    explicit ContainerAssembler(std::size_t hold_in_memory) : held(hold_in_memory) {}

    ContainerOutput out{};
    bool started = false;
    Grown toc;
    SpillBuffer held;               // the blocks, on an output without write_at
    // Leaves out the header, so the next block, or the TOC after the last one, starts at
    // LZPT_HEADER_SIZE plus this.
    std::uint64_t block_bytes = 0;  // of all blocks so far
    std::uint32_t block_count = 0;
    std::uint8_t reserved[4] = {};  // header bytes 4 to 7
};

ContainerAssembler* assembler_new(const ContainerOutput& out, std::size_t hold_in_memory) {
    auto* a = new (std::nothrow) ContainerAssembler(hold_in_memory);
    if (a != nullptr) {
        a->out = out;
    }
    return a;
}

void assembler_free(ContainerAssembler* a) { delete a; }

// Takes four bytes. They are used only when assembler_finish builds the header, so any moment
// before that will do.
void assembler_set_reserved(ContainerAssembler* a, const std::uint8_t* reserved) {
    std::memcpy(a->reserved, reserved, sizeof a->reserved);
}

std::uint64_t assembler_block_bytes(const ContainerAssembler* a) { return a->block_bytes; }
std::uint32_t assembler_block_count(const ContainerAssembler* a) { return a->block_count; }

namespace {

// The callback returns 0 for success. Empty pieces never reach it, so a null TOC buffer or tail of
// size 0 is fine.
bool put(const ContainerAssembler* a, const std::uint8_t* data, std::size_t size) {
    return size == 0 || a->out.write(a->out.user, data, size) == 0;
}

// On a seekable output, writes the header's placeholder once, before the
// first bytes after it. Until the final header replaces it, the placeholder
// has no magic.
bool start(ContainerAssembler* a) {
    if (a->started) {
        return true;
    }
    const std::uint8_t zeros[LZPT_HEADER_SIZE] = {};
    a->started = put(a, zeros, sizeof zeros);
    return a->started;
}

bool put_held(void* user, const std::uint8_t* data, std::size_t size) {
    return put(static_cast<const ContainerAssembler*>(user), data, size);
}

}  // namespace

lzpt_status assembler_add(ContainerAssembler* a, const std::uint8_t* packed, std::size_t size) {
    const std::uint64_t position = LZPT_HEADER_SIZE + a->block_bytes;
    // Tested in 64 bits and before anything changes, so a refused block leaves the assembler as it
    // was. The 32-bit casts below have no check of their own.
    if (!container_fits(position + size, std::uint64_t{a->block_count} + 1)) {
        return LZPT_STATUS_TOO_LARGE;
    }
    std::uint8_t entry[LZPT_TOC_ENTRY_SIZE];
    // Offset from the container's start, then packed size: after a first block of 100 bytes, the
    // second entry's offset is LZPT_HEADER_SIZE + 100.
    put_le32(entry, static_cast<std::uint32_t>(position));
    put_le32(entry + 4, static_cast<std::uint32_t>(size));
    if (!grow_append(a->toc, entry, sizeof entry)) {
        return LZPT_STATUS_NO_MEMORY;
    }
    if (a->out.write_at != nullptr) {
        if (!start(a) || !put(a, packed, size)) {
            return LZPT_STATUS_WRITE_ERROR;
        }
    } else if (const SpillFailure failed = spill_append(a->held, packed, size); failed != SpillFailure::None) {
        return failed == SpillFailure::Memory ? LZPT_STATUS_NO_MEMORY : LZPT_STATUS_TEMP_ERROR;
    }
    // Counted only once the block is written or held, as the next offset is derived from this.
    a->block_bytes += size;
    ++a->block_count;
    return LZPT_STATUS_OK;
}

lzpt_status assembler_finish(ContainerAssembler* a, const std::uint8_t* tail, std::size_t tail_size) {
    const std::uint64_t toc_offset = LZPT_HEADER_SIZE + a->block_bytes;
    std::uint8_t header[LZPT_HEADER_SIZE] = {};
    std::memcpy(header, HEADER_MAGIC, sizeof HEADER_MAGIC);
    std::memcpy(header + 4, a->reserved, sizeof a->reserved);
    put_le32(header + 8, static_cast<std::uint32_t>(toc_offset));
    put_le32(header + 12, static_cast<std::uint32_t>(a->toc.size));

    if (a->out.write_at != nullptr) {
        // start() matters here when no block was added: without it the TOC would land where the
        // header belongs. The header goes last, so an output cut short before it has no magic.
        if (!start(a) || !put(a, a->toc.bytes.get(), a->toc.size) || !put(a, tail, tail_size) ||
            a->out.write_at(a->out.user, 0, header, sizeof header) != 0) {
            return LZPT_STATUS_WRITE_ERROR;
        }
        return LZPT_STATUS_OK;
    }

    // Without write_at there is no going back, but by now the TOC's offset and size are known, so
    // everything goes out front to back.
    if (!put(a, header, sizeof header)) {
        return LZPT_STATUS_WRITE_ERROR;
    }
    const SpillFailure failed = spill_copy_out(a->held, put_held, a);
    if (failed != SpillFailure::None) {
        return failed == SpillFailure::Output   ? LZPT_STATUS_WRITE_ERROR
               : failed == SpillFailure::Memory ? LZPT_STATUS_NO_MEMORY
                                                : LZPT_STATUS_TEMP_ERROR;
    }
    if (!put(a, a->toc.bytes.get(), a->toc.size) || !put(a, tail, tail_size)) {
        return LZPT_STATUS_WRITE_ERROR;
    }
    return LZPT_STATUS_OK;
}

}  // namespace lzpt
