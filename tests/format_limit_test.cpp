// The benchmark's format limit (bench/format_limit): the smallest encoding of
// a block restores it, is never above what a level packs the block to, and
// is what the format's rules give where the smallest is known by hand.
#include "format_limit.h"
#include "lzpt_codec.h"
#include "lzpt_pack.h"
#include "support/container_builder.h"
#include "support/reference_lz.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace lzpt;

using namespace lzpt_test;

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

Bytes paste(Bytes b, std::size_t at, const Bytes& piece) {
    std::copy(piece.begin(), piece.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

struct Sample {
    const char* name;
    Bytes (*make)();
    std::size_t smallest;  // known by hand; 0 where it is not
};
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        // A stored chunk of 65,535 bytes, then an LZ chunk of one literal and
        // the byte after it that the decoder never reads: one byte less than
        // two stored chunks.
        {"Noise", [] { return noise(BLOCK, 1); }, 4 + 65535 + 4},
        // A literal, then 1,023 tokens of 64 and one cut to the 63 bytes
        // left, without an end marker: 1,025 items, 129 flag bytes.
        {"OneByteValue", [] { return Bytes(BLOCK, 0x41); }, 1 + 129 + 1 + 2 * 1024},
        {"Text", [] { return text_like(BLOCK, 2); }, 0},
        {"Runs", [] { return runs(BLOCK, 3); }, 0},
        {"ShortPeriods", [] { return short_periods(BLOCK, 4); }, 0},
        {"RepeatAt4095", [] { return repeat_at(BLOCK, 4095, 6); }, 0},
        {"RepeatsOfEveryLength", [] { return repeats_of_every_length(BLOCK, 8); }, 0},
        {"TextThenNoise", [] { return paste(text_like(BLOCK, 9), BLOCK - 1000, noise(1000, 99)); }, 0},
        {"NoiseInText", [] { return paste(text_like(BLOCK, 10), 20000, noise(9000, 98)); }, 0},
    };
    return all;
}

class FormatLimit : public testing::TestWithParam<Sample> {};

TEST_P(FormatLimit, RestoresAndIsNeverAboveALevel) {
    const Sample& s = GetParam();
    const Bytes block = s.make();
    const LimitWorkspacePtr ws = limit_workspace_new();
    Bytes out(LZPT_BLOCK_BOUND + 64, 0xEE);
    const LimitStats limit = limit_encode_block(*ws, block.data(), out.data(), false);
    ASSERT_GT(limit.size, 0u) << "the encoding's bytes do not add up to the cost found";
    ASSERT_LE(limit.size, LZPT_BLOCK_BOUND);
    EXPECT_TRUE(std::all_of(out.begin() + LZPT_BLOCK_BOUND, out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    if (s.smallest != 0) {
        EXPECT_EQ(limit.size, s.smallest);
    }

    Bytes restored(BLOCK);
    ASSERT_EQ(lzpt_decode_block(out.data(), limit.size, restored.data(), nullptr), LZPT_STATUS_OK);
    EXPECT_TRUE(restored == block) << "restored bytes differ";
    Bytes reference(BLOCK);
    ASSERT_EQ(reference_decompress_block(out.data(), static_cast<std::int32_t>(limit.size), reference.data()),
              DECODE_OK);
    EXPECT_TRUE(reference == block) << "the reference decoder restores other bytes";

    // Every LZ chunk closed by its end marker, no token cut: a few bytes more
    // (the marker, and the tokens a cut one stands for).
    Bytes marked_out(LZPT_BLOCK_BOUND);
    const LimitStats marked = limit_encode_block(*ws, block.data(), marked_out.data(), true);
    ASSERT_GT(marked.size, 0u);
    EXPECT_GE(marked.size, limit.size);
    EXPECT_LE(marked.size, limit.size + 8);
    ASSERT_EQ(lzpt_decode_block(marked_out.data(), marked.size, restored.data(), nullptr), LZPT_STATUS_OK);
    EXPECT_TRUE(restored == block) << "the marked encoding restores other bytes";

    Bytes packed(PACKED_BLOCK_BOUND);
    for (int level = LZPT_LEVEL_FASTEST; level <= LZPT_LEVEL_MAX; ++level) {
        EXPECT_LE(marked.size, pack_block(block.data(), level, packed.data())) << "level " << level;
    }
    // Level 9 writes marked blocks and counts a flag byte as a bit an item,
    // and so may miss by less than a byte an LZ chunk: within 0.05% of the
    // marked limit, a byte at least.
    EXPECT_LE(pack_block(block.data(), LZPT_LEVEL_MAX, packed.data()), marked.size + marked.size / 2000 + 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, FormatLimit, testing::ValuesIn(samples()),
                         [](const auto& test) { return std::string(test.param.name); });

// Noise in the middle of text is cheapest as a stored chunk between two LZ
// chunks, the second reaching back past it. (The text's first words, all
// literals, go into a stored chunk of their own: more than 32 literals in a
// row cost more flag bytes than a stored chunk's header.)
TEST(FormatLimitChunks, StoresNoiseBetweenLzChunks) {
    const Bytes block = paste(text_like(BLOCK, 10), 20000, noise(9000, 98));
    const LimitWorkspacePtr ws = limit_workspace_new();
    Bytes out(LZPT_BLOCK_BOUND);
    const LimitStats limit = limit_encode_block(*ws, block.data(), out.data(), false);
    EXPECT_EQ(limit.lz_chunks, 2u);
    EXPECT_EQ(limit.stored_chunks, 2u);
    EXPECT_GE(limit.stored_bytes, 9000u);
    EXPECT_LE(limit.stored_bytes, 9200u);
}

}  // namespace
