// The chunk frame, the stored method and the block's chunk loop.
#include "lzpt_codec.h"
#include "support/container_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace lzpt;

using namespace lzpt_test;

namespace {

// Expected on stderr, exactly, whenever decompress_block returns DECODE_ERROR in these tests; a
// short block is expected to print nothing there.
const char* const DECOMPRESS_ERROR = "lzpt_decompress_block(): decompress error!\n";

struct ChunkCase {
    const char* name;
    Bytes chunk;
    // Also fixes where the write position lies: the test puts it this many bytes before the end of
    // a block-sized buffer.
    std::int32_t capacity;
    // Bytes written, or -1 for arguments that are refused. An unknown method and stored data
    // running past the input both give 0, so 0 covers failures as well as an empty copy.
    std::int32_t result;
    Bytes output;             // the bytes written at the write position
    std::ptrdiff_t end;       // end position relative to the chunk start; -1: untouched
    const char* out_message;  // printed on stdout
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class DecodeChunk : public testing::TestWithParam<ChunkCase> {};

TEST_P(DecodeChunk, Case) {
    const auto& c = GetParam();
    // The 0xEE filler marks bytes that were not written; the loop at the end of the test looks for
    // it.
    Bytes out(LZPT_BLOCK_SIZE, 0xEE);
    std::uint8_t* const write_pos = out.data() + (LZPT_BLOCK_SIZE - c.capacity);
    // Starts null so that a case expecting -1 can tell that decode_chunk left it alone.
    const std::uint8_t* end = nullptr;
    testing::internal::CaptureStdout();
    const std::int32_t result = decode_chunk(c.chunk.data(), static_cast<std::int32_t>(c.chunk.size()), write_pos,
                                             c.capacity, &end);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out_message);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Bytes(write_pos, write_pos + static_cast<std::ptrdiff_t>(c.output.size())), c.output);
    // A refused call must leave the pointer null. A chunk that fails later still sets it: an
    // unknown method ends at 1, just past the method byte.
    if (c.end < 0) {
        EXPECT_EQ(end, nullptr);
    } else {
        EXPECT_EQ(end - c.chunk.data(), c.end);
    }
    // Nothing beyond the result was written.
    for (auto p = write_pos + std::max(result, 0); p < out.data() + out.size(); ++p) {
        // The max with 0 keeps a result of -1 from starting the scan one byte before the write
        // position. The assertion stops at the first changed byte instead of reporting each one.
        ASSERT_EQ(*p, 0xEE);
    }
}

// A stored chunk is the byte 0F, a byte that is ignored, a little-endian 16-bit length and the
// data. So 05 00 is 5 and the chunk ends at 4 + 5 = 9, while 00 01 is 256 and it ends at 260. With
// capacity 3 the end is 4 + 3 = 7, after the bytes copied. StoredBeyondInput ends at 4 + 6 = 10
// although the chunk has only 9 bytes, so an end position may lie past the input.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeChunk,
    testing::Values(ChunkCase{"StoredHello", hex("0F 00 05 00 68 65 6C 6C 6F"), 100, 5, text_bytes("hello"), 9, ""},
                    ChunkCase{"StoredByte1Ignored", hex("0F A7 05 00 68 65 6C 6C 6F"), 100, 5, text_bytes("hello"), 9,
                              ""},
                    ChunkCase{"StoredCutToCapacity", hex("0F 00 05 00 68 65 6C 6C 6F"), 3, 3, text_bytes("hel"), 7, ""},
                    ChunkCase{"StoredCapacityZero", hex("0F 00 05 00 68 65 6C 6C 6F"), 0, 0, {}, 4, ""},
                    ChunkCase{"StoredLengthZero", hex("0F 00 00 00 68"), 100, 0, {}, 4, ""},
                    ChunkCase{"StoredLengthHighByte", concat({hex("0F 00 00 01"), Bytes(256, 0x41)}), 1000, 256,
                              Bytes(256, 0x41), 260, ""},
                    // The data would run past the compressed bytes: nothing is copied.
                    ChunkCase{"StoredBeyondInput", hex("0F 00 06 00 68 65 6C 6C 6F"), 100, 0, {}, 10, ""},
                    ChunkCase{"MethodZero", hex("00 00 05 00 68"), 100, 0, {}, 1, "error compress method: 00!\n"},
                    ChunkCase{"MethodAB", hex("AB 00 05 00 68"), 100, 0, {}, 1, "error compress method: ab!\n"},
                    ChunkCase{"Method0E", hex("0E 00 05 00 68"), 100, 0, {}, 1, "error compress method: 0e!\n"},
                    ChunkCase{"Method10", hex("10 00 05 00 68"), 100, 0, {}, 1, "error compress method: 10!\n"},
                    ChunkCase{"InputBelowFour", hex("0F 00 00"), 100, -1, {}, -1, ""},
                    ChunkCase{"CapacityNegative", hex("0F 00 05 00 68 65 6C 6C 6F"), -1, -1, {}, -1, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DecodeChunk, NullArgumentsAreRejectedWithoutTouchingAnything) {
    const Bytes chunk = hex("0F 00 01 00 61");
    Bytes out(LZPT_BLOCK_SIZE);
    // Starts at a valid address, not null, so that storing null during a refused call would be
    // noticed too.
    const std::uint8_t* end = chunk.data();
    EXPECT_EQ(decode_chunk(nullptr, 5, out.data(), LZPT_BLOCK_SIZE, &end), -1);
    EXPECT_EQ(decode_chunk(chunk.data(), 5, nullptr, LZPT_BLOCK_SIZE, &end), -1);
    EXPECT_EQ(end, chunk.data());
    // The end pointer is optional: without it the one data byte is still decoded.
    EXPECT_EQ(decode_chunk(chunk.data(), 5, out.data(), LZPT_BLOCK_SIZE, nullptr), 1);
}

// Block-level outcomes: the whole block, a failure, or a short block.
enum class Outcome { Ok, Error, Short };

struct BlockCase {
    const char* name;
    // A plain function pointer; the lambdas in the case list convert to it because they capture
    // nothing.
    Bytes (*compressed)();  // made when the case runs
    Outcome outcome;
    const char* err_message;
    // Only the unknown method sets this: decode_chunk names the method on stdout, while the
    // block's own error goes to stderr.
    const char* out_message = "";
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// The 16-bit length limits a stored chunk to 65535 bytes, so a block of 65536 needs at least two
// chunks.
Bytes full_stored() { return stored_block(block_content(1)); }
// Works on its own copy and fills with 0F, the stored method byte. Four such bytes read as a
// stored chunk header, three or fewer are too short for one; that is the boundary the trailing
// cases test.
Bytes with_tail(Bytes b, std::size_t extra) {
    b.resize(b.size() + extra, 0x0F);
    return b;
}

class DecompressBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(DecompressBlock, Case) {
    const auto& c = GetParam();
    // Not null and not zero on purpose: the checks for failed and short blocks then prove that
    // decompress_block resets both results itself. The address is never read.
    std::uint8_t* output = reinterpret_cast<std::uint8_t*>(1);
    std::uint64_t produced = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Bytes compressed = c.compressed();
    const int status = decompress_block(compressed.data(), static_cast<std::int32_t>(compressed.size()), &output,
                                        &produced);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err_message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out_message);
    switch (c.outcome) {
        case Outcome::Ok:
            ASSERT_EQ(status, DECODE_OK);
            ASSERT_NE(output, nullptr);
            EXPECT_EQ(produced, static_cast<std::uint64_t>(LZPT_BLOCK_SIZE));
            break;
        case Outcome::Error:
            EXPECT_EQ(status, DECODE_ERROR);
            break;
        case Outcome::Short:
            EXPECT_EQ(status, DECODE_SHORT_BLOCK);
            break;
    }
    // A short block hands back nothing either, even when 65535 of its bytes were decoded.
    if (c.outcome != Outcome::Ok) {
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(produced, 0U);
    }
    // The caller owns the buffer and releases it with free; after a failure the pointer is null
    // and this does nothing.
    std::free(output);
}

// Once the block is full, one to three leftover bytes are ignored, but four are taken as another
// chunk, which has no room and fails. Before that point, running out of input gives Short without
// a message, even for empty input, whereas a chunk that yields 0 bytes gives Error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecompressBlock,
    testing::Values(
        BlockCase{"TwoStoredChunks", [] { return full_stored(); }, Outcome::Ok, ""},
        BlockCase{"TrailingOneByte", [] { return with_tail(full_stored(), 1); }, Outcome::Ok, ""},
        BlockCase{"TrailingThreeBytes", [] { return with_tail(full_stored(), 3); }, Outcome::Ok, ""},
        BlockCase{"TrailingFourBytes", [] { return with_tail(full_stored(), 4); }, Outcome::Error, DECOMPRESS_ERROR},
        // The second chunk claims 200 bytes; the capacity of 1 cuts it to the one present.
        BlockCase{"LastChunkCutByCapacity",
                  [] {
                      return concat({stored_chunk(Bytes(65535, 1)), stored_chunk_claiming(200, hex("02"))});
                  },
                  Outcome::Ok, ""},
        BlockCase{"CutChunkWithFourBytesLeft",
                  [] {
                      // One byte of room is left, so only 02 is copied. The remaining 03 04 05 06
                      // are enough for another chunk header and make the block fail.
                      return concat({stored_chunk(Bytes(65535, 1)), stored_chunk_claiming(200, hex("02 03 04 05 06"))});
                  },
                  Outcome::Error, DECOMPRESS_ERROR},
        BlockCase{"ZeroLengthChunkFirst",
                  [] {
                      // A chunk that yields no bytes ends the block as an error, although a
                      // complete block follows it.
                      return concat({hex("0F 00 00 00"), full_stored()});
                  },
                  Outcome::Error, DECOMPRESS_ERROR},
        BlockCase{"UnknownMethod", [] { return hex("AB 00 00 00 00"); }, Outcome::Error, DECOMPRESS_ERROR,
                  "error compress method: ab!\n"},
        BlockCase{"StoredBeyondInput",
                  [] {
                      // The second chunk claims 2 bytes and has 1. Its result of 0 makes this an
                      // error, not a short block, after 100 good bytes.
                      return concat({stored_chunk(Bytes(100, 1)), hex("0F 00 02 00 07")});
                  },
                  Outcome::Error, DECOMPRESS_ERROR},
        BlockCase{"Empty", [] { return Bytes{}; }, Outcome::Short, ""},
        BlockCase{"ThreeBytes", [] { return hex("0F 00 01"); }, Outcome::Short, ""},
        BlockCase{"OneByteShort", [] { return stored_chunk(Bytes(65535, 1)); }, Outcome::Short, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DecompressBlock, RestoresTheBytesOfItsChunksInOrder) {
    const Bytes content = block_content(7);
    // Three chunks of 10, 60000 and 5526 bytes add up to 65536. Each must be written where the one
    // before it stopped, or the comparison fails.
    const Bytes compressed = concat({stored_chunk(std::span(content).first(10), 0x55),
                                     stored_chunk(std::span(content).subspan(10, 60000)),
                                     stored_chunk(std::span(content).subspan(60010))});
    std::uint8_t* output = nullptr;
    std::uint64_t produced = 0;
    ASSERT_EQ(decompress_block(compressed.data(), static_cast<std::int32_t>(compressed.size()), &output, &produced),
              DECODE_OK);
    EXPECT_EQ(Bytes(output, output + produced), content);
    std::free(output);
}

// A count of -1 is an error with a message, unlike a count of 0, which is a silent short block.
TEST(DecompressBlock, NegativeCountIsAnError) {
    const Bytes compressed = full_stored();
    std::uint8_t* output = nullptr;
    std::uint64_t produced = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(decompress_block(compressed.data(), -1, &output, &produced), DECODE_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), DECOMPRESS_ERROR);
    EXPECT_EQ(output, nullptr);
}

}  // namespace
