// The block-end scan's table step against its item-by-item walk: over real
// blocks of every level, over those blocks damaged, and over bytes shaped
// like LZ chunks with hostile distances and lengths, fed whole and in pieces
// of every kind, both walks must stop at the same byte with the same phase,
// status and method; and where the scan says a block ends, the decoder
// given exactly those bytes restores it whole.
#include "block_scan.h"
#include "lzpt.h"
#include "lzpt_pack.h"
#include "support/random.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace lzpt;
using namespace lzpt_test;

namespace {

using Walk = BlockScan::Walk;

struct Scanned {
    BlockScan::Phase phase;
    lzpt_status status;
    std::uint8_t method;
    std::uint64_t taken;
};

// Scans `bytes` (the region: nothing lies past them) in pieces whose sizes
// come from `seed` (0: at once).
Scanned scan(const Bytes& bytes, Walk walk, std::uint32_t seed) {
    BlockScan s;
    block_scan_start(s, bytes.size());
    s.walk = walk;
    Random random(seed);
    std::size_t at = 0;
    for (;;) {
        std::size_t piece = bytes.size() - at;
        if (seed != 0) {
            piece = std::min(piece, 1 + random.skewed(4096));
        }
        const std::size_t n = block_scan_take(s, bytes.data() + at, piece);
        at += n;
        if (s.phase == BlockScan::Phase::Done || s.phase == BlockScan::Phase::Failed || at == bytes.size()) {
            break;
        }
        EXPECT_EQ(n, piece);  // a scan that wants more takes every byte given
    }
    return {s.phase, s.status, s.method, s.taken};
}

// Both table walks against the item-by-item one, whole and in pieces.
void expect_same_end(const Bytes& bytes, const char* what) {
    const Scanned items = scan(bytes, Walk::ItemByItem, 0);
    for (const Walk walk : {Walk::Table, Walk::TableScalar}) {
        for (const std::uint32_t seed : {0U, 1U, 7U}) {
            const Scanned got = scan(bytes, walk, seed);
            EXPECT_EQ(got.phase, items.phase) << what << " seed " << seed;
            EXPECT_EQ(got.status, items.status) << what;
            EXPECT_EQ(got.method, items.method) << what;
            EXPECT_EQ(got.taken, items.taken) << what << " seed " << seed;
        }
    }
    if (items.phase == BlockScan::Phase::Done) {
        std::vector<std::uint8_t> out(LZPT_BLOCK_SIZE);
        EXPECT_EQ(lzpt_decode_block(bytes.data(), items.taken, out.data(), nullptr), LZPT_STATUS_OK) << what;
    }
}

Bytes packed(const Bytes& block, int level) {
    Bytes out(PACKED_BLOCK_BOUND);
    out.resize(pack_block(block.data(), level, out.data()));
    return out;
}

TEST(BlockScan, TableStepFindsTheEndOfRealBlocks) {
    const std::vector<Bytes> blocks = {text_like(LZPT_BLOCK_SIZE, 1), runs(LZPT_BLOCK_SIZE, 2),
                                       short_periods(LZPT_BLOCK_SIZE, 3), repeats_of_every_length(LZPT_BLOCK_SIZE, 4),
                                       Bytes(LZPT_BLOCK_SIZE, 0)};
    for (const Bytes& block : blocks) {
        for (const int level : {1, LZPT_LEVEL_DEFAULT, 9}) {
            Bytes bytes = packed(block, level);
            const std::size_t size = bytes.size();
            expect_same_end(bytes, "as packed");
            const Scanned whole = scan(bytes, Walk::Table, 0);
            EXPECT_EQ(whole.phase, BlockScan::Phase::Done);
            EXPECT_EQ(whole.taken, size);
            // The next block's bytes after it change nothing.
            Bytes followed = bytes;
            followed.insert(followed.end(), bytes.begin(), bytes.end());
            EXPECT_EQ(scan(followed, Walk::Table, 3).taken, size);
            expect_same_end(followed, "followed");
            // Cut anywhere, the scan wants more or fails as the walk does.
            for (std::size_t cut = 1; cut < size; cut += 1 + size / 61) {
                expect_same_end(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), "cut");
            }
        }
    }
}

TEST(BlockScan, TableStepAgreesOnDamagedBlocks) {
    Random random(11);
    const Bytes base = packed(text_like(LZPT_BLOCK_SIZE, 5), LZPT_LEVEL_DEFAULT);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = base;
        // A few bytes set: a distance 0 in mid-chunk, a flag byte turned,
        // a length code changed; sometimes a run of them.
        const std::size_t changes = 1 + random.skewed(16);
        for (std::size_t k = 0; k < changes; ++k) {
            const std::size_t at = random.below(bytes.size());
            const std::size_t run = 1 + random.skewed(24);
            for (std::size_t i = at; i < std::min(bytes.size(), at + run); ++i) {
                bytes[i] = round % 3 == 0 ? 0 : random.byte();
            }
        }
        expect_same_end(bytes, "damaged");
    }
}

// An LZ chunk after `window` stored bytes, of groups with random flags and
// tokens whose distances are 0 or small and whose length codes run high,
// so that the end marker, the room and the region's end all come up.
Bytes hostile(Random& random, std::size_t window) {
    const std::size_t stored = std::min<std::size_t>(window, 0xFFFF);
    const std::size_t groups = 1 + random.below(2000);
    Bytes b(4 + stored + 1 + 17 * groups);
    std::size_t at = 0;
    if (stored > 0) {
        b[at++] = LZPT_METHOD_STORED;
        b[at++] = 0;
        b[at++] = static_cast<std::uint8_t>(stored);
        b[at++] = static_cast<std::uint8_t>(stored >> 8);
        for (std::size_t k = 0; k < stored; ++k) {
            b[at++] = 0x41;
        }
    }
    b[at++] = LZPT_METHOD_LZ;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t flags = random.below(4) == 0 ? 0xFF : random.byte();
        b[at++] = flags;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((flags & (1U << bit)) == 0) {
                b[at++] = random.byte();
                continue;
            }
            const std::size_t pick = random.below(1000);
            const std::size_t distance = pick == 0 ? 0 : 1 + random.below(pick < 500 ? 16 : 4095);
            const std::size_t code = random.below(4) == 0 ? 15 : random.below(16);
            b[at++] = static_cast<std::uint8_t>(code << 4 | distance >> 8);
            b[at++] = static_cast<std::uint8_t>(distance);
        }
    }
    b.resize(at);
    return b;
}

TEST(BlockScan, TableStepAgreesOnHostileChunks) {
    Random random(23);
    for (int round = 0; round < 400; ++round) {
        const std::size_t window = round % 4 == 0 ? 0 : 1 + random.below(round % 2 == 0 ? 5000 : 60000);
        Bytes bytes = hostile(random, window);
        expect_same_end(bytes, "hostile");
        // Cut, so that the region ends inside a group.
        const auto cut = static_cast<std::ptrdiff_t>(random.below(std::min<std::size_t>(bytes.size(), 40)));
        bytes.erase(bytes.end() - cut, bytes.end());
        expect_same_end(bytes, "hostile cut");
    }
}

}  // namespace
