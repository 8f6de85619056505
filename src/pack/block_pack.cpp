// The packer: the parser of the level with its working memory, or two stored
// chunks when the LZ chunk would not be smaller.
#include "lzpt_format.h"
#include "lzpt_pack.h"
#include "parsers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::size_t STORED_HEADER_SIZE = LZPT_STORED_HEADER_SIZE;
constexpr std::size_t STORED_MAX = 0xFFFF;  // a stored chunk holds one byte less than a block

std::size_t write_stored_chunk(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    out[0] = LZPT_METHOD_STORED;
    out[1] = 0;
    out[2] = static_cast<std::uint8_t>(size & 0xFF);
    out[3] = static_cast<std::uint8_t>(size >> 8);
    std::memcpy(out + STORED_HEADER_SIZE, data, size);
    return STORED_HEADER_SIZE + size;
}

// Two stored chunks: 65,535 bytes and 1.
std::size_t write_stored_block(const std::uint8_t* block, std::uint8_t* out) {
    const std::size_t size = write_stored_chunk(block, STORED_MAX, out);
    constexpr std::size_t rest = static_cast<std::size_t>(LZPT_BLOCK_SIZE) - STORED_MAX;
    return size + write_stored_chunk(block + STORED_MAX, rest, out + size);
}

}  // namespace

static_assert(2 * STORED_HEADER_SIZE + LZPT_BLOCK_SIZE == LZPT_PACKED_BLOCK_BOUND);

struct LzptPacker {
    int level;
    std::unique_ptr<ChainFinder> chains;       // levels 2 to 8
    std::unique_ptr<OptimalWorkspace> tables;  // level 9
};

LzptPacker* lzpt_packer_new(int level) {
    std::unique_ptr<LzptPacker> p(new (std::nothrow)
                                      LzptPacker{std::clamp(level, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX), nullptr, nullptr});
    if (!p) {
        return nullptr;
    }
    if (p->level == LZPT_LEVEL_MAX) {
        p->tables.reset(new (std::nothrow) OptimalWorkspace);
        if (!p->tables) {
            return nullptr;
        }
    } else if (p->level > 1) {
        p->chains.reset(new (std::nothrow) ChainFinder);
        if (!p->chains) {
            return nullptr;
        }
    }
    return p.release();
}

void lzpt_packer_free(LzptPacker* packer) { delete packer; }

std::size_t lzpt_packer_pack(LzptPacker* packer, const std::uint8_t* block, std::uint8_t* out) {
    std::size_t size = 0;
    if (packer->level == 1) {
        size = lzpt_parse_fast(block, out);
    } else if (packer->level < LZPT_LEVEL_MAX) {
        size = lzpt_parse_lazy(block, packer->level, *packer->chains, out);
    } else {
        size = lzpt_parse_optimal(block, *packer->tables, out);
    }
    return size != 0 && size < LZPT_PACKED_BLOCK_BOUND ? size : write_stored_block(block, out);
}

std::size_t lzpt_pack_block(const std::uint8_t* block, int level, std::uint8_t* out) {
    const std::unique_ptr<LzptPacker, void (*)(LzptPacker*)> packer(lzpt_packer_new(level), lzpt_packer_free);
    return packer ? lzpt_packer_pack(packer.get(), block, out) : write_stored_block(block, out);
}
