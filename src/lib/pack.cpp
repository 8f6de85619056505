// Packing through the public interface: one block, or a whole buffer into a
// container in the caller's memory, with one packer (the level's working
// memory) for the whole call.
#include "lzpt.h"
#include "lzpt_pack.h"
#include "lzpt_pack_container.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace lzpt {

// Packs plain bytes held in memory, either one block into a bare packed block or a whole buffer
// into a container. For a container, the input is cut into blocks, each is packed straight into
// the caller's buffer, and the assembler records it and writes through two callbacks that share
// one MemoryOutput. The bytes count as a finished container only once the assembler's finish
// succeeds, and only then is the size reported.
static_assert(LZPT_BLOCK_BOUND == PACKED_BLOCK_BOUND);

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

// Rounds up without adding to `size` first, which could wrap near the top of the range: 0 bytes
// give 0 blocks, BLOCK + 1 bytes give 2.
std::size_t block_count(std::size_t size) { return size / BLOCK + (size % BLOCK != 0 ? 1 : 0); }

// The caller's buffer as the assembler's output. Blocks are packed in place,
// where the assembler then writes them: those bytes are not copied.
struct MemoryOutput {
    std::uint8_t* dst;
    std::size_t capacity;
    std::size_t size;
};

int write_memory(void* user, const std::uint8_t* data, std::size_t size) {
    auto& m = *static_cast<MemoryOutput*>(user);
    // `size` never passes `capacity`, since it grows only after this check, so the subtraction
    // cannot wrap.
    if (size > m.capacity - m.size) {
        return 1;
    }
    // Equal pointers mean the block was packed in place; memcpy must not be given overlapping
    // ranges.
    if (data != m.dst + m.size) {
        std::memcpy(m.dst + m.size, data, size);
    }
    m.size += size;
    return 0;
}

// Writes at a position without moving `size`, so the appending callback carries on where it was.
// The position is checked first to keep the subtraction from wrapping.
int write_memory_at(void* user, std::uint64_t position, const std::uint8_t* data, std::size_t size) {
    const auto& m = *static_cast<const MemoryOutput*>(user);
    if (position > m.capacity || size > m.capacity - position) {
        return 1;
    }
    std::memcpy(m.dst + position, data, size);
    return 0;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

lzpt_status lzpt_encode_block(const std::uint8_t* src, int level, std::uint8_t* dst, std::size_t dst_capacity,
                              std::size_t* dst_size) {
    if (dst_size != nullptr) {
        *dst_size = 0;
    }
    if (src == nullptr || dst == nullptr || dst_size == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    const PackerPtr packer(packer_new(level));
    if (!packer) {
        return LZPT_STATUS_NO_MEMORY;
    }
    return packer_encode_block(*packer, src, dst, dst_capacity, dst_size);
}

std::size_t lzpt_pack_bound(std::size_t src_size) {
    const std::size_t blocks = block_count(src_size);
    constexpr std::size_t per_block = LZPT_BLOCK_BOUND + LZPT_TOC_ENTRY_SIZE;
    // Dividing tests for overflow before the multiplication. 0 can only mean overflow, as even an
    // empty input needs the header.
    if (blocks > (SIZE_MAX - LZPT_HEADER_SIZE) / per_block) {
        return 0;
    }
    return LZPT_HEADER_SIZE + blocks * per_block;
}

lzpt_status lzpt_pack(const std::uint8_t* src, std::size_t src_size, int level, std::uint8_t* dst,
                      std::size_t dst_capacity, std::size_t* dst_size) {
    if (dst_size != nullptr) {
        *dst_size = 0;
    }
    if ((src == nullptr && src_size > 0) || (dst == nullptr && dst_capacity > 0) || dst_size == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    const std::size_t blocks = block_count(src_size);
    // The order matters: the header must fit before its size is subtracted, and then `block_end`
    // below is at least LZPT_HEADER_SIZE.
    if (dst_capacity < LZPT_HEADER_SIZE || blocks > (dst_capacity - LZPT_HEADER_SIZE) / LZPT_TOC_ENTRY_SIZE) {
        return LZPT_STATUS_DST_TOO_SMALL;  // no room for the header and the TOC
    }
    // Blocks end where room for the TOC is left.
    const std::size_t block_end = dst_capacity - blocks * LZPT_TOC_ENTRY_SIZE;

    // An empty input needs no packer, so its level is not looked at.
    const PackerPtr packer(blocks > 0 ? packer_new(level) : nullptr);
    if (blocks > 0 && !packer) {
        return LZPT_STATUS_NO_MEMORY;
    }
    MemoryOutput memory{dst, dst_capacity, 0};
    const AssemblerPtr assembler(assembler_new(ContainerOutput{write_memory, write_memory_at, &memory}, 0));
    if (!assembler) {
        return LZPT_STATUS_NO_MEMORY;
    }
    std::unique_ptr<std::uint8_t[]> padded;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* block = src + i * BLOCK;
        const std::size_t plain = std::min(BLOCK, src_size - i * BLOCK);
        if (plain < BLOCK) {
            // The encoder is given no length, so a short last block is filled up with zeros: an
            // input of BLOCK + 10 bytes packs its second block from 10 bytes and BLOCK - 10 zeros.
            padded.reset(new (std::nothrow) std::uint8_t[BLOCK]());
            if (!padded) {
                return LZPT_STATUS_NO_MEMORY;
            }
            std::memcpy(padded.get(), block, plain);
            block = padded.get();
        }
        // Must match where the assembler writes next, or write_memory would have to copy the
        // block.
        const std::size_t position = LZPT_HEADER_SIZE + assembler_block_bytes(assembler.get());
        std::size_t size = 0;
        lzpt_status status = packer_encode_block(*packer, block, dst + position, block_end - position, &size);
        if (status == LZPT_STATUS_OK) {
            status = assembler_add(assembler.get(), dst + position, size);
        }
        if (status != LZPT_STATUS_OK) {
            return status;
        }
    }
    const lzpt_status status = assembler_finish(assembler.get(), nullptr, 0);
    if (status == LZPT_STATUS_OK) {
        *dst_size = memory.size;
    }
    return status;
}
