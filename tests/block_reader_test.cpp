// A block fetched in pieces (decode_block_read) against the same bytes
// decoded whole (lzpt_decode_block): the same status, method and output,
// with bounded reads however much the block claims.
#include "lzpt_block_reader.h"
#include "support/container_builder.h"
#include "support/lz_items.h"
#include "support/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;

namespace {

// Serves a block from memory, or, past `bytes`, a run of `fill` bytes up to
// `size`; counts what is read.
struct Reader {
    const Bytes* bytes = nullptr;
    std::uint64_t size = 0;
    std::uint8_t fill = 0;
    std::uint64_t fail_from = UINT64_MAX;  // a read reaching here fails
    std::uint64_t read_bytes = 0;
    std::uint64_t last_offset = 0;
    bool out_of_order = false;

    static bool read(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
        auto& r = *static_cast<Reader*>(context);
        r.out_of_order = r.out_of_order || offset < r.last_offset || offset + n > r.size;
        r.last_offset = offset;
        if (offset + n > r.fail_from) {
            return false;
        }
        r.read_bytes += n;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = offset + i;
            dst[i] = r.bytes != nullptr && at < r.bytes->size() ? (*r.bytes)[static_cast<std::size_t>(at)] : r.fill;
        }
        return true;
    }
};

struct Decoded {
    lzpt_status status;
    std::uint8_t method = 0;
    Bytes plain = Bytes(LZPT_BLOCK_SIZE, 0xEE);
};

// Items of an LZ chunk that make `size` bytes of output (the last match may
// be cut by the block's end), given `window` bytes made before.
std::vector<LzItem> lz_head(Random& random, std::size_t size, std::size_t window) {
    std::vector<LzItem> items;
    std::size_t made = 0;
    while (made < size) {
        if (made + window == 0 || random.below(3) == 0) {
            items.push_back(lit(random.byte()));
            ++made;
        } else {
            const auto code = static_cast<std::uint8_t>(random.below(16));
            const std::size_t reach = std::min<std::size_t>(made + window, LZPT_MAX_DISTANCE);
            items.push_back(match(code, static_cast<std::uint16_t>(1 + random.below(reach))));
            made += static_cast<std::size_t>(match_lengths[code]);
        }
    }
    return items;
}

// A block longer than the prefix: chunks that fill the output, then match
// tokens that copy nothing, an end marker or not, and 0 to 4 bytes more;
// then a few bytes changed anywhere.
Bytes long_block(std::uint32_t seed) {
    Random random(seed);
    Bytes block;
    std::size_t window = 0;
    if (random.below(2) == 0) {
        const Bytes data = noise(1 + random.below(LZPT_BLOCK_SIZE - 1), seed);
        block = stored_chunk(data);
        window = data.size();
    }
    std::vector<LzItem> items = lz_head(random, LZPT_BLOCK_SIZE - window, window);
    const std::size_t tail = (BLOCK_PREFIX + random.below(3 * BLOCK_PIECE)) / 2;
    for (std::size_t i = 0; i < tail; ++i) {
        items.push_back(match(static_cast<std::uint8_t>(random.below(16)),
                              static_cast<std::uint16_t>(1 + random.below(LZPT_MAX_DISTANCE))));
    }
    block = concat({block, lz_chunk(items, random.below(2) == 0)});
    block.resize(block.size() + random.below(5), 0x77);
    for (std::size_t k = random.below(2) == 0 ? 0 : 1 + random.below(3); k > 0; --k) {
        // One anywhere, the others in the second half.
        const std::size_t at = k == 1 ? random.below(block.size()) : block.size() - 1 - random.below(block.size() / 2);
        block[at] = random.byte();
    }
    return block;
}

// 65,535 chunks of one byte each, 5 bytes a chunk (the most the decoder
// reads for a byte of output), then one LZ chunk whose first literal fills
// the output, followed by `tail` match tokens.
Bytes one_byte_chunks(std::size_t tail, bool end_marker) {
    Bytes block;
    for (std::uint32_t i = 0; i + 1 < LZPT_BLOCK_SIZE; ++i) {
        const LzItem one[] = {lit(static_cast<std::uint8_t>(i))};
        const Bytes chunk = i % 2 == 0 ? lz_chunk(one) : stored_chunk(Bytes{static_cast<std::uint8_t>(i)});
        EXPECT_EQ(chunk.size(), 5U);
        block.insert(block.end(), chunk.begin(), chunk.end());
    }
    std::vector<LzItem> items{lit(0x5A)};
    items.resize(1 + tail, match(15, 1));
    return concat({block, lz_chunk(items, end_marker)});
}

Decoded whole(const Bytes& block) {
    Decoded d;
    d.status = lzpt_decode_block(block.data(), block.size(), d.plain.data(), &d.method);
    return d;
}

Decoded in_pieces(Reader& reader) {
    Decoded d;
    d.status = decode_block_read(Reader::read, &reader, reader.size, d.plain.data(), &d.method);
    return d;
}

void expect_same(const Bytes& block) {
    const Decoded expected = whole(block);
    Reader reader{&block, block.size()};
    const Decoded got = in_pieces(reader);
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.method, expected.method);
    if (expected.status == LZPT_STATUS_OK) {
        EXPECT_TRUE(got.plain == expected.plain) << "the output differs";
    }
    EXPECT_FALSE(reader.out_of_order);
    EXPECT_LE(reader.read_bytes, block.size());
}

TEST(BlockReader, SameOutcomeAsTheWholeBlock) {
    int ok = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes block = long_block(seed);
        ASSERT_GT(block.size(), BLOCK_PREFIX);
        expect_same(block);
        ok += whole(block).status == LZPT_STATUS_OK ? 1 : 0;
    }
    EXPECT_GT(ok, 5) << "too few blocks decode: the comparison says little";

    // The longest prefix the decoder reads before the output is full.
    for (const bool end_marker : {true, false}) {
        const Bytes block = one_byte_chunks(BLOCK_PIECE, end_marker);
        ASSERT_GT(block.size(), BLOCK_PREFIX);
        ASSERT_EQ(whole(block).status, LZPT_STATUS_OK);
        expect_same(block);
    }
    // Short blocks, whole or failing, read in one piece.
    for (const Bytes& block : {stored_block(block_content(3)), lz_run_block(7), hex("0F 00 05 00 68 65"), hex("AB")}) {
        expect_same(block);
    }
}

TEST(BlockReader, ReadsNoMoreThanTheOutcomeNeeds) {
    // Claims just below 2 GiB that fail at their first byte, or just after
    // filling the output (a zero flag byte: a literal with no room), read
    // the prefix and at most one piece.
    const Bytes full_then_zeros = lz_run_block(9);
    for (const Bytes* head : {static_cast<const Bytes*>(nullptr), &full_then_zeros}) {
        Reader reader{head, LZPT_MAX_BLOCK_INPUT - 1};
        const Decoded got = in_pieces(reader);
        EXPECT_EQ(got.status, head == nullptr ? LZPT_STATUS_UNKNOWN_METHOD : LZPT_STATUS_BAD_DATA);
        EXPECT_LE(reader.read_bytes, BLOCK_PREFIX + BLOCK_PIECE);
        EXPECT_FALSE(reader.out_of_order);
    }
    // 2 GiB or more never decodes and is not read.
    Reader reader{nullptr, LZPT_MAX_BLOCK_INPUT};
    EXPECT_EQ(in_pieces(reader).status, LZPT_STATUS_BAD_DATA);
    EXPECT_EQ(reader.read_bytes, 0U);
}

TEST(BlockReader, AFailedReadIsReportedUnlessTheOutcomeIsKnownBefore) {
    const Bytes block = one_byte_chunks(BLOCK_PIECE, true);
    Reader reader{&block, block.size()};
    reader.fail_from = BLOCK_PREFIX + 1;
    EXPECT_EQ(in_pieces(reader).status, LZPT_STATUS_READ_ERROR);

    Reader prefix{&block, block.size()};
    prefix.fail_from = BLOCK_PREFIX - 1;
    EXPECT_EQ(in_pieces(prefix).status, LZPT_STATUS_READ_ERROR);

    Bytes early = block;
    early[0] = 0xAB;  // an unknown method: the tail does not matter
    Reader failing{&early, early.size()};
    failing.fail_from = BLOCK_PREFIX + 1;
    const Decoded got = in_pieces(failing);
    EXPECT_EQ(got.status, LZPT_STATUS_UNKNOWN_METHOD);
    EXPECT_EQ(got.method, 0xAB);
}

}  // namespace
