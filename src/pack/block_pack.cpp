// The packer: the parser of the level with its working memory, or two stored
// chunks when what the parser writes would not be smaller.
#include "lzpt_format.h"
#include "lzpt_pack.h"
#include "parsers.h"
#include "stored_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace lzpt {

namespace {

// Two stored chunks: 65,535 bytes and 1.
std::size_t write_stored_block(const std::uint8_t* block, std::uint8_t* out) {
    const std::size_t size = write_stored_chunk(block, STORED_MAX, out);
    constexpr std::size_t rest = static_cast<std::size_t>(LZPT_BLOCK_SIZE) - STORED_MAX;
    return size + write_stored_chunk(block + STORED_MAX, rest, out + size);
}

}  // namespace

static_assert(2 * STORED_HEADER_SIZE + LZPT_BLOCK_SIZE == PACKED_BLOCK_BOUND);

}  // namespace lzpt

// The working memory of every level the packer has been set to, kept until
// it is freed; level 1 and the faster levels need none beyond the stack.
struct lzpt_packer {
    int level = LZPT_LEVEL_DEFAULT;
    std::unique_ptr<lzpt::ChainFinder> chains;       // levels 2 to 8
    std::unique_ptr<lzpt::OptimalWorkspace> tables;  // level 9
    std::unique_ptr<std::uint8_t[]> spare;           // output for a destination with less room than a bound
};

namespace lzpt {

namespace {

// The level that `level` counts as: LZPT_LEVEL_FASTEST to LZPT_LEVEL_MAX,
// where -1 and 0 are level 1 (as `--fast=1` is `-1`).
int in_range(int level) {
    level = std::clamp(level, LZPT_LEVEL_FASTEST, LZPT_LEVEL_MAX);
    return level >= -1 && level < LZPT_LEVEL_MIN ? LZPT_LEVEL_MIN : level;
}

// Allocates what `level` (in range) needs and `packer` lacks.
bool reserve(lzpt_packer& packer, int level) {
    if (level == LZPT_LEVEL_MAX) {
        if (!packer.tables) {
            packer.tables.reset(new (std::nothrow) OptimalWorkspace);
        }
        return packer.tables != nullptr;
    }
    if (level > LZPT_LEVEL_MIN) {
        if (!packer.chains) {
            packer.chains.reset(new (std::nothrow) ChainFinder);
        }
        return packer.chains != nullptr;
    }
    return true;
}

}  // namespace

lzpt_packer* packer_new(int level) {
    std::unique_ptr<lzpt_packer> p(new (std::nothrow) lzpt_packer);
    if (!p || packer_set_level(*p, level) != LZPT_STATUS_OK) {
        return nullptr;
    }
    return p.release();
}

void packer_free(lzpt_packer* packer) { delete packer; }

lzpt_status packer_set_level(lzpt_packer& packer, int level) {
    level = in_range(level);
    if (!reserve(packer, level)) {
        return LZPT_STATUS_NO_MEMORY;
    }
    packer.level = level;
    return LZPT_STATUS_OK;
}

std::size_t packer_pack(lzpt_packer* packer, const std::uint8_t* block, std::uint8_t* out) {
    std::size_t size = 0;
    if (packer->level <= LZPT_LEVEL_MIN) {
        size = parse_fast(block, packer->level, out);
    } else if (packer->level < LZPT_LEVEL_MAX) {
        size = parse_lazy(block, packer->level, *packer->chains, out);
    } else {
        size = parse_optimal(block, *packer->tables, out);
    }
    return size != 0 && size < PACKED_BLOCK_BOUND ? size : write_stored_block(block, out);
}

lzpt_status packer_encode_block(lzpt_packer& packer, const std::uint8_t* src, std::uint8_t* dst,
                                std::size_t dst_capacity, std::size_t* dst_size) {
    if (dst_capacity >= PACKED_BLOCK_BOUND) {
        *dst_size = packer_pack(&packer, src, dst);
        return LZPT_STATUS_OK;
    }
    // The parsers write up to a bound whatever the block packs to: pack
    // aside and copy what fits.
    if (!packer.spare) {
        packer.spare.reset(new (std::nothrow) std::uint8_t[PACKED_BLOCK_BOUND]);
        if (!packer.spare) {
            return LZPT_STATUS_NO_MEMORY;
        }
    }
    const std::size_t packed = packer_pack(&packer, src, packer.spare.get());
    if (packed > dst_capacity) {
        return LZPT_STATUS_DST_TOO_SMALL;
    }
    std::memcpy(dst, packer.spare.get(), packed);
    *dst_size = packed;
    return LZPT_STATUS_OK;
}

std::size_t pack_block(const std::uint8_t* block, int level, std::uint8_t* out) {
    const PackerPtr packer(packer_new(level));
    return packer ? packer_pack(packer.get(), block, out) : write_stored_block(block, out);
}

}  // namespace lzpt
