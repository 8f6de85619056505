// The silent core under the restore tool: a block decoded into a caller's
// buffer, the header and a TOC entry parsed from memory. Nothing is printed.
#include "lzpt.h"
#include "support/container_builder.h"

#include <gtest/gtest.h>

#include <string>

using namespace lzpt_test;

namespace {

// One input for lzpt_decode_block with its expected status. The expected output is not a field: a
// case with LZPT_STATUS_OK must decode to block_content(7).
struct BlockCase {
    const char* name;
    Bytes (*block)();  // made when the case runs
    lzpt_status status;
    std::uint8_t method;  // reported for LZPT_STATUS_UNKNOWN_METHOD
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class DecodeBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(DecodeBlock, StatusAndOutput) {
    const auto& c = GetParam();
    // lzpt_decode_block is given no capacity, so the caller must supply a full LZPT_BLOCK_SIZE
    // bytes, even for input that turns out short.
    Bytes dst(LZPT_BLOCK_SIZE, 0xEE);
    std::uint8_t method = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Bytes block = c.block();
    const lzpt_status status = lzpt_decode_block(block.data(), block.size(), dst.data(), &method);
    // Both streams must stay empty for failing input as well; the status and the method byte carry
    // all the information.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, c.status);
    if (status == LZPT_STATUS_OK) {
        EXPECT_EQ(dst, block_content(7));
    }
    // The method byte is compared for this status alone. It starts at 0, so the case expecting
    // 0xAB is the one that shows it being stored.
    if (status == LZPT_STATUS_UNKNOWN_METHOD) {
        EXPECT_EQ(method, c.method);
    }
}

// Running out of input before the block is full is SHORT_BLOCK, and empty input counts as that. A
// chunk of length 0 is BAD_DATA even with a good chunk behind it, and so is a further chunk after
// a full block.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBlock,
    testing::Values(
        BlockCase{"Whole", [] { return stored_block(block_content(7)); }, LZPT_STATUS_OK, 0},
        BlockCase{"Short", [] { return stored_chunk(Bytes(100, 1)); }, LZPT_STATUS_SHORT_BLOCK, 0},
        BlockCase{"Empty", [] { return Bytes{}; }, LZPT_STATUS_SHORT_BLOCK, 0},
        BlockCase{"UnknownMethodAfterAChunk",
                  [] {
                      // The bad method comes after 10 good bytes, so the status reports the chunk
                      // that failed, not the progress made before it.
                      return concat({stored_chunk(Bytes(10, 1)), hex("AB 00 00 00")});
                  },
                  LZPT_STATUS_UNKNOWN_METHOD, 0xAB},
        BlockCase{"MethodZero", [] { return hex("00 00 00 00"); }, LZPT_STATUS_UNKNOWN_METHOD, 0x00},
        BlockCase{"StoredLengthZero", [] { return hex("0F 00 00 00 0F 00 01 00 61"); }, LZPT_STATUS_BAD_DATA, 0},
        BlockCase{"Overfull",
                  [] {
                      return concat({stored_block(block_content(7)), hex("0F 00 01 00 00")});
                  },
                  LZPT_STATUS_BAD_DATA, 0},
        BlockCase{"MatchBeforeTheBuffer", [] { return hex("F0 01 00 05 00 00"); }, LZPT_STATUS_BAD_DATA, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DecodeBlockArguments, RefusedWithoutTouchingAnything) {
    Bytes dst(LZPT_BLOCK_SIZE);
    const Bytes src = stored_block(block_content(1));
    // The null destination is what is refused here. The method pointer may be null: the last call
    // of this test passes null too and gets BAD_DATA.
    EXPECT_EQ(lzpt_decode_block(src.data(), src.size(), nullptr, nullptr), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_decode_block(nullptr, 4, dst.data(), nullptr), LZPT_STATUS_BAD_ARGUMENT);
    // A count of 2^31 or more never decodes; the bytes are not even looked at.
    EXPECT_EQ(lzpt_decode_block(src.data(), LZPT_MAX_BLOCK_INPUT, dst.data(), nullptr), LZPT_STATUS_BAD_DATA);
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    // Passed separately from the bytes in memory, so a case can describe a file of 4096 bytes
    // while supplying just its header.
    std::uint64_t file_size;
    lzpt_status status;
    // Compared on success only; the failing cases leave it at 0.
    std::uint32_t block_count;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ParseHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ParseHeader, Case) {
    const auto& c = GetParam();
    // A recognizable fill, so that a field written during a failed parse would show.
    lzpt_header h{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(lzpt_parse_header(c.bytes.data(), c.bytes.size(), c.file_size, &h), c.status);
    if (c.status == LZPT_STATUS_OK) {
        EXPECT_EQ(h.block_count, c.block_count);
    } else {
        EXPECT_EQ(h.toc_offset, 0xAAAAAAAAu) << "written on failure";
    }
}

// The TOC's end is checked against the file size: 16 + 24 = 40 just fits and gives 24 / 8 = 3
// blocks, while 100 + 8 fails in a file of 107. HugeTocClaim adds up to exactly 2^32, which would
// wrap to 0 in 32 bits and pass. A header cut after its magic is BAD_TOC; fewer than four bytes
// are BAD_MAGIC.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHeader,
    testing::Values(HeaderCase{"Valid", header(16, 24), 40, LZPT_STATUS_OK, 3},
                    HeaderCase{"PartialEntryIgnored", header(16, 23), 39, LZPT_STATUS_OK, 2},
                    HeaderCase{"TocEndsAtFileEnd", header(100, 8), 108, LZPT_STATUS_OK, 1},
                    HeaderCase{"EmptyTocPastTheEnd", header(1000, 0), 16, LZPT_STATUS_OK, 0},
                    HeaderCase{"TocOneBytePastTheEnd", header(100, 8), 107, LZPT_STATUS_BAD_TOC, 0},
                    HeaderCase{"HugeTocClaim", header(16, 0xFFFFFFF0), 4096, LZPT_STATUS_BAD_TOC, 0},
                    HeaderCase{"CutShort", hex("54 50 5A 4C 00 00 00 00 10"), 9, LZPT_STATUS_BAD_TOC, 0},
                    HeaderCase{"WrongMagic", hex("54 50 5A 4D 00 00 00 00 10 00 00 00 00 00 00 00"), 16,
                               LZPT_STATUS_BAD_MAGIC, 0},
                    HeaderCase{"ThreeBytes", hex("54 50 5A"), 3, LZPT_STATUS_BAD_MAGIC, 0}),
    [](const auto& test) { return std::string(test.param.name); });

struct EntryCase {
    const char* name;
    Entry entry;
    std::uint64_t file_size;
    // Allows the block to miss up to three bytes at the end of the file.
    bool is_last;
    lzpt_status status;
    // How many of the block's bytes lie inside the file; expected for failing entries too.
    std::uint32_t present;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class ParseTocEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(ParseTocEntry, Case) {
    const auto& c = GetParam();
    const Entry entries[] = {c.entry};
    // Turns the entry into its 8 bytes as stored in a TOC, the form the parser reads.
    const Bytes bytes = toc(entries);
    lzpt_toc_entry e{};
    EXPECT_EQ(lzpt_parse_toc_entry(bytes.data(), c.file_size, c.is_last ? 1 : 0, &e), c.status);
    // Checked whatever the status: unlike the header, an entry is filled in even when it is
    // refused with BAD_BLOCK.
    EXPECT_EQ(e.block_offset, c.entry.block_offset);
    EXPECT_EQ(e.compressed_size, c.entry.compressed_size);
    EXPECT_EQ(e.present, c.present);
}

// A block at 100 of size 50 ends at 150. With 147 bytes, 47 are present and the last block passes;
// with 146 it misses four and fails. An offset of 200 in a file of 150 must give 0 present, not a
// wrapped difference. In the last case 16 + 0x80000010 equals the file size, so a size above 2^31
// is accepted when the file really holds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTocEntry,
    testing::Values(
        EntryCase{"Whole", {100, 50}, 150, false, LZPT_STATUS_OK, 50},
        EntryCase{"LastMissesThree", {100, 50}, 147, true, LZPT_STATUS_OK, 47},
        EntryCase{"LastMissesFour", {100, 50}, 146, true, LZPT_STATUS_BAD_BLOCK, 46},
        EntryCase{"OtherMissesOne", {100, 50}, 149, false, LZPT_STATUS_BAD_BLOCK, 49},
        EntryCase{"StartsPastTheEnd", {200, 2}, 150, true, LZPT_STATUS_OK, 0},
        EntryCase{"EmptyAnywhere", {0xFFFFFFFF, 0}, 10, false, LZPT_STATUS_OK, 0},
        EntryCase{"ClaimOf2GiBInALargeFile", {16, 0x80000010}, 0x80000020ULL, false, LZPT_STATUS_OK, 0x80000010}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
