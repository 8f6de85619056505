// Fuzz target: the block-end scan's table step against its item-by-item
// walk, on arbitrary bytes.
//
// Input: 1 byte choosing how the bytes are cut into pieces (0: at once;
// else pieces of 1 to 255 bytes from that seed), then a block's bytes,
// the region ending with them. What must hold:
// - the table step, with SSSE3 and scalar, and the item-by-item walk stop
//   at the same byte with the same phase, status and method, whole and in
//   pieces; a scan that wants more takes every byte it is given;
// - where a scan says the block ends, the decoder given exactly those
//   bytes restores it whole.
#include "block_scan.h"
#include "fuzz_check.h"
#include "lzpt.h"
#include "lzpt_block_reader.h"

#include <cstdint>
#include <vector>

using namespace lzpt;

namespace {

using Walk = BlockScan::Walk;

BlockScan scan(const std::uint8_t* data, std::size_t size, Walk walk, std::uint8_t cut) {
    BlockScan s;
    block_scan_start(s, size);
    s.walk = walk;
    std::uint32_t x = cut;
    std::size_t at = 0;
    for (;;) {
        std::size_t piece = size - at;
        if (cut != 0) {
            x = x * 1103515245U + 12345U;
            piece = std::min<std::size_t>(piece, 1 + (x >> 16) % 255);
        }
        const std::size_t n = block_scan_take(s, data + at, piece);
        at += n;
        if (s.phase == BlockScan::Phase::Done || s.phase == BlockScan::Phase::Failed || at == size) {
            return s;
        }
        FUZZ_CHECK(n == piece);
    }
}

bool same(const BlockScan& a, const BlockScan& b) {
    return a.phase == b.phase && a.status == b.status && a.method == b.method && a.taken == b.taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t cut = data[0];
    ++data;
    --size;
    const BlockScan items = scan(data, size, Walk::ItemByItem, 0);
    FUZZ_CHECK(same(scan(data, size, Walk::Table, 0), items));
    FUZZ_CHECK(same(scan(data, size, Walk::TableScalar, 0), items));
    FUZZ_CHECK(same(scan(data, size, Walk::Table, cut), items));
    FUZZ_CHECK(same(scan(data, size, Walk::ItemByItem, cut), items));
    if (items.phase == BlockScan::Phase::Done) {
        static std::vector<std::uint8_t> out(LZPT_BLOCK_SIZE);
        FUZZ_CHECK(decode_block(data, items.taken, out.data(), nullptr) == LZPT_STATUS_OK);
    }
    return 0;
}
