// pack_block at every level, checked by the block decompressor.
#include "lzpt_codec.h"
#include "lzpt_pack.h"
#include "lzpt_pack_container.h"
#include "support/container_builder.h"
#include "support/random.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

struct Sample {
    const char* name;
    Bytes (*make)();  // one block, made when a case runs
    bool stored;      // incompressible: two stored chunks expected
};
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

// Noise whose last `tail` bytes repeat the bytes 4,000 before them.
Bytes noise_with_repeat_tail(std::size_t tail) {
    Bytes b = noise(BLOCK, 12);
    for (std::size_t i = BLOCK - tail; i < BLOCK; ++i) {
        b[i] = b[i - 4000];
    }
    return b;
}

Bytes with_noise_tail(Bytes b, std::size_t tail) {
    const Bytes n = noise(tail, 99);
    std::copy(n.begin(), n.end(), b.end() - static_cast<std::ptrdiff_t>(tail));
    return b;
}

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"Zeros", [] { return Bytes(BLOCK, 0); }, false},
        {"Noise", [] { return noise(BLOCK, 1); }, true},
        {"Text", [] { return text_like(BLOCK, 2); }, false},
        {"Runs", [] { return runs(BLOCK, 3); }, false},
        {"ShortPeriods", [] { return short_periods(BLOCK, 4); }, false},
        {"RepeatAt4094", [] { return repeat_at(BLOCK, 4094, 5); }, false},
        {"RepeatAt4095", [] { return repeat_at(BLOCK, 4095, 6); }, false},
        // Repeats just beyond the window cannot be used: noise again.
        {"RepeatAt4096", [] { return repeat_at(BLOCK, 4096, 7); }, true},
        {"RepeatsOfEveryLength", [] { return repeats_of_every_length(BLOCK, 8); }, false},
        // The block ends in bytes that only literals can code.
        {"TextThenNoise", [] { return with_noise_tail(text_like(BLOCK, 9), 1000); }, false},
        // Mostly noise: the LZ chunk would be larger than the stored block.
        {"NoiseWithSomeText", [] { return with_noise_tail(text_like(BLOCK, 10), BLOCK - 4000); }, true},
        // Noise, then one long repeat: the LZ chunk is about 65,430 bytes, a
        // hundred below the block, and must not be given up for stored.
        {"NoiseThenARepeatJustWorthIt", [] { return noise_with_repeat_tail(7600); }, false},
    };
    return all;
}

struct Packed {
    std::size_t size;
    Bytes bytes;
};

Packed pack(const Bytes& block, int level) {
    Bytes out(PACKED_BLOCK_BOUND + 64, 0xEE);
    const std::size_t size = pack_block(block.data(), level, out.data());
    for (std::size_t i = PACKED_BLOCK_BOUND; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 0xEE) << "written past LZPT_PACKED_BLOCK_BOUND at " << i;
    }
    out.resize(std::min(size, PACKED_BLOCK_BOUND));
    return {size, out};
}

class PackBlock : public testing::TestWithParam<std::tuple<Sample, int>> {};

TEST_P(PackBlock, RoundTrips) {
    const auto& [sample, level] = GetParam();
    const Bytes data = sample.make();
    const Packed packed = pack(data, level);
    ASSERT_LE(packed.size, PACKED_BLOCK_BOUND);
    if (level == LZPT_LEVEL_MAX) {
        // Stored and LZ chunks as the cheapest path has them: noise takes
        // two stored chunks, text beside noise packs smaller than a block.
        EXPECT_LE(packed.size, sample.stored ? PACKED_BLOCK_BOUND : BLOCK - 1);
    } else if (sample.stored) {
        EXPECT_EQ(packed.size, PACKED_BLOCK_BOUND);
        EXPECT_EQ(packed.bytes[0], LZPT_METHOD_STORED);
    } else {
        EXPECT_LT(packed.size, BLOCK);
        EXPECT_EQ(packed.bytes[0], LZPT_METHOD_LZ);
    }

    std::uint8_t* output = nullptr;
    std::uint64_t produced = 0;
    ASSERT_EQ(decompress_block(packed.bytes.data(), static_cast<std::int32_t>(packed.size), &output, &produced),
              DECODE_OK);
    EXPECT_TRUE(Bytes(output, output + produced) == data) << "restored bytes differ";
    std::free(output);
}

// Every level: the faster ones below level 1, then 1 to 9.
std::vector<int> levels() {
    std::vector<int> all;
    for (int level = LZPT_LEVEL_FASTEST; level <= LZPT_LEVEL_MAX; ++level) {
        if (level <= -2 || level >= LZPT_LEVEL_MIN) {
            all.push_back(level);
        }
    }
    return all;
}

std::string level_name(int level) { return level < 0 ? "Fast" + std::to_string(-level) : std::to_string(level); }

INSTANTIATE_TEST_SUITE_P(Levels, PackBlock, testing::Combine(testing::ValuesIn(samples()), testing::ValuesIn(levels())),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    level_name(std::get<1>(test.param));
                         });

// Level 9 takes the cheapest path through every match the other levels could
// use, so no level packs a block smaller.
TEST(PackBlock, Level9IsNeverLarger) {
    for (const Sample& s : samples()) {
        const Bytes data = s.make();
        const std::size_t best = pack(data, LZPT_LEVEL_MAX).size;
        for (const int level : levels()) {
            EXPECT_LE(best, pack(data, level).size) << s.name << " at level " << level;
        }
    }
}

TEST(PackBlock, Level9FindsTheCheapestCodeForARun) {
    // A literal, then 65,535 bytes at distance 1: 1,023 tokens of 64 and
    // three (32, 16, 15) for the 63 bytes left, then the end marker, which
    // closes the block's last chunk too. 1,028 items need 129 flag bytes.
    const std::size_t items = 1 + 1023 + 3 + 1;
    const std::size_t expected = 1 + (items + 7) / 8 + 1 + std::size_t{2} * (1023 + 3) + 2;
    EXPECT_EQ(pack(Bytes(BLOCK, 0x41), LZPT_LEVEL_MAX).size, expected);
}

// -1 and 0 are level 1 (as --fast=1 is -1); beyond the ends, the nearest
// level.
TEST(PackBlock, LevelsOutsideTheRangeAreClamped) {
    const Bytes text = text_like(BLOCK, 11);
    EXPECT_EQ(pack(text, 0).bytes, pack(text, LZPT_LEVEL_MIN).bytes);
    EXPECT_EQ(pack(text, -1).bytes, pack(text, LZPT_LEVEL_MIN).bytes);
    EXPECT_EQ(pack(text, 42).bytes, pack(text, LZPT_LEVEL_MAX).bytes);
    EXPECT_EQ(pack(text, LZPT_LEVEL_FASTEST - 1).bytes, pack(text, LZPT_LEVEL_FASTEST).bytes);
    EXPECT_EQ(pack(text, INT_MIN).bytes, pack(text, LZPT_LEVEL_FASTEST).bytes);
}

// The faster levels are levels of their own: they hash more bytes (5 at -2,
// 6 at -3) and so miss a match as short as level 1's hash. Of words of 4
// bytes (the first half) and of 5 (the second), each one of 16 and followed
// by a random byte, level 1 finds both, -2 the longer only and -3 neither.
TEST(PackBlock, FasterLevelsMissTheShortestMatches) {
    Random r(7);
    Bytes words(BLOCK);
    for (const std::size_t width : {std::size_t{4}, std::size_t{5}}) {
        Bytes vocabulary(16 * width);
        for (std::uint8_t& byte : vocabulary) {
            byte = r.byte();
        }
        const std::size_t from = width == 4 ? 0 : BLOCK / 2;
        for (std::size_t at = from; at < from + BLOCK / 2;) {
            const std::size_t word = r.below(16) * width;
            for (std::size_t k = 0; k <= width && at < from + BLOCK / 2; ++k, ++at) {
                words[at] = k < width ? vocabulary[word + k] : r.byte();
            }
        }
    }
    const Packed level1 = pack(words, LZPT_LEVEL_MIN);
    const Packed fast2 = pack(words, -2);
    const Packed fast3 = pack(words, -3);
    // A half that a level misses costs it more than an eighth of a block.
    EXPECT_LT(level1.size + BLOCK / 8, fast2.size);
    EXPECT_LT(fast2.size + BLOCK / 8, fast3.size);
}

}  // namespace

// The container assembler refuses the first block whose end would put the TOC
// at 4 GiB or beyond (positions are 32-bit), and not one block later: a stream
// too large stops there, not after the whole input. Written to an output that
// drops the bytes, so no disk holds the 4 GiB.
TEST(ContainerAssembler, RefusesTheFirstBlockPastTheLimit) {
    const auto drop = [](void*, const std::uint8_t*, std::size_t) { return 0; };
    const auto drop_at = [](void*, std::uint64_t, const std::uint8_t*, std::size_t) { return 0; };
    ContainerAssembler* const a = assembler_new(ContainerOutput{drop, drop_at, nullptr}, 0);
    ASSERT_NE(a, nullptr);
    const Bytes packed(PACKED_BLOCK_BOUND, 0);
    // The largest blocks: the last one that fits ends at or below 2^32 - 1.
    const std::uint64_t fitting = (std::uint64_t{UINT32_MAX} - LZPT_HEADER_SIZE) / packed.size();
    lzpt_status status = LZPT_STATUS_OK;
    std::uint64_t added = 0;
    while (status == LZPT_STATUS_OK && added <= fitting) {
        status = assembler_add(a, packed.data(), packed.size());
        added += status == LZPT_STATUS_OK ? 1 : 0;
    }
    EXPECT_EQ(status, LZPT_STATUS_TOO_LARGE);
    EXPECT_EQ(added, fitting);
    EXPECT_EQ(assembler_block_count(a), fitting);
    // The rest of the room still takes a smaller block; one byte more does not.
    const std::uint64_t room = UINT32_MAX - LZPT_HEADER_SIZE - assembler_block_bytes(a);
    EXPECT_EQ(assembler_add(a, packed.data(), static_cast<std::size_t>(room) + 1), LZPT_STATUS_TOO_LARGE);
    EXPECT_EQ(assembler_add(a, packed.data(), static_cast<std::size_t>(room)), LZPT_STATUS_OK);
    assembler_free(a);
}
