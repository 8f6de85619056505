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

// lzpt_pack_bound reckons with the public constant while the packer has its own; the two must
// agree.
static_assert(LZPT_BLOCK_BOUND == LZPT_PACKED_BLOCK_BOUND);

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

void put_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Rounds up without adding to `size` first, which could wrap near SIZE_MAX: 65,537 bytes make 2
// blocks.
std::size_t block_count(std::size_t size) { return size / BLOCK + (size % BLOCK != 0 ? 1 : 0); }

}  // namespace

// `src` must hold a whole block, as no length is passed. Each call makes and frees a packer;
// lzpt_pack shares one among its blocks.
lzpt_status lzpt_encode_block(const std::uint8_t* src, int level, std::uint8_t* dst, std::size_t dst_capacity,
                              std::size_t* dst_size) {
    if (dst_size != nullptr) {
        *dst_size = 0;
    }
    if (src == nullptr || dst == nullptr || dst_size == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    const PackerPtr packer(lzpt_packer_new(level));
    if (!packer) {
        return LZPT_STATUS_NO_MEMORY;
    }
    return lzpt_packer_encode_block(packer.get(), src, dst, dst_capacity, dst_size);
}

std::size_t lzpt_pack_bound(std::size_t src_size) {
    const std::size_t blocks = block_count(src_size);
    constexpr std::size_t per_block = LZPT_BLOCK_BOUND + LZPT_TOC_ENTRY_SIZE;
    // Divides instead of multiplying, so the test itself cannot overflow. The 0 returned is no
    // valid bound, since even empty input needs a header.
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
    if (dst_capacity < LZPT_HEADER_SIZE || blocks > (dst_capacity - LZPT_HEADER_SIZE) / LZPT_TOC_ENTRY_SIZE) {
        return LZPT_STATUS_DST_TOO_SMALL;  // no room for the header and the TOC
    }
    // The TOC is built at the end of `dst`, where no block may reach, and
    // moved behind the last block at the end.
    const std::size_t toc_size = blocks * LZPT_TOC_ENTRY_SIZE;
    // Blocks may fill `dst` from the header up to here.
    const std::size_t block_end = dst_capacity - toc_size;
    std::uint8_t* const toc = dst + block_end;

    // Empty input needs no packer: its container is a header with an empty TOC.
    const PackerPtr packer(blocks > 0 ? lzpt_packer_new(level) : nullptr);
    if (blocks > 0 && !packer) {
        return LZPT_STATUS_NO_MEMORY;
    }
    std::unique_ptr<std::uint8_t[]> padded;
    std::size_t position = LZPT_HEADER_SIZE;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* block = src + i * BLOCK;
        const std::size_t plain = std::min(BLOCK, src_size - i * BLOCK);
        // Only the last block can be short. It is copied into a zeroed buffer: of 65,537 bytes,
        // the second block holds 1 and 65,535 zeros. The original size is not recorded here.
        if (plain < BLOCK) {
            padded.reset(new (std::nothrow) std::uint8_t[BLOCK]());
            if (!padded) {
                return LZPT_STATUS_NO_MEMORY;
            }
            std::memcpy(padded.get(), block, plain);
            block = padded.get();
        }
        std::size_t size = 0;
        const lzpt_status status = lzpt_packer_encode_block(packer.get(), block, dst + position, block_end - position,
                                                            &size);
        if (status != LZPT_STATUS_OK) {
            return status;
        }
        // Tested before the casts below, which would silently drop the high bits of a position.
        if (!lzpt_container_fits(position + size, i + 1)) {
            return LZPT_STATUS_TOO_LARGE;
        }
        put_le32(toc + i * LZPT_TOC_ENTRY_SIZE, static_cast<std::uint32_t>(position));
        put_le32(toc + i * LZPT_TOC_ENTRY_SIZE + 4, static_cast<std::uint32_t>(size));
        position += size;
    }
    // Source and target overlap when the gap left after the blocks is smaller than the TOC, hence
    // memmove.
    std::memmove(dst + position, toc, toc_size);

    std::uint8_t* const header = dst;
    std::memcpy(header, LZPT_MAGIC, sizeof LZPT_MAGIC);
    // Zero where LZPT_CONTAINER_MARK would stand: no trailer or footer follows.
    put_le32(header + 4, 0);
    // The TOC starts where the last block ends. The header is written last, so a failure on the
    // way leaves none in `dst`, and `*dst_size` stays 0.
    put_le32(header + 8, static_cast<std::uint32_t>(position));
    put_le32(header + 12, static_cast<std::uint32_t>(toc_size));
    *dst_size = position + toc_size;
    return LZPT_STATUS_OK;
}
