// The container reader on files built by the test builder.
#include "lzpt_container.h"
#include "support/container_builder.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace lzpt;

using namespace lzpt_test;

namespace {

// Lets unique_ptr close the file. The deleter is not called for a null pointer, so a failed fopen
// never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the bytes under a fixed name, so a directory holds one container at a time, and reopens
// them in binary mode so that no byte is translated. The result is null if the open fails, which
// callers must check. Declare the File after its ScratchDir, as the tests do, so that it is closed
// before the directory object is destroyed.
File open_bytes(const ScratchDir& dir, const Bytes& bytes) {
    const auto path = dir / "container.lzpt";
    write_file(path, bytes);
    return File(std::fopen(path.string().c_str(), "rb"));
}

// Also the answer for a file too short to hold the four magic bytes, the empty file included.
const char* const BAD_MAGIC = "lzpt_read_toc(): Bad magic!\n";
// Used once the magic is right but the rest of the header, or part of the TOC, does not lie within
// the file.
const char* const TOC_ERROR = "lzpt_read_toc(): Error reading TOC!\n";
// Printed when too many bytes of a block are missing. An index out of range fails without a
// message.
const char* const BLOCK_ERROR = "lzpt_read_block(): block read error!\n";

// Offset 1 gives 34 12, read as 0x1234, and 34 12 78 56, read as 0x56781234. The 32-bit value is
// read at offsets 0 and 1, so at least one of the two reads is unaligned wherever the vector's
// data starts.
TEST(Le, DecodesLittleEndianAtAnyAlignment) {
    const Bytes b = hex("FF 34 12 78 56 00");
    EXPECT_EQ(get_le16(b.data() + 1), 0x1234);
    EXPECT_EQ(get_le32(b.data() + 1), 0x56781234U);
    EXPECT_EQ(get_le32(b.data()), 0x781234FFU);
}

struct TocCase {
    const char* name;
    Bytes file;
    int result;
    std::int32_t block_count;  // on success
    const char* message;       // on stderr
};
void PrintTo(const TocCase& c, std::ostream* os) { *os << c.name; }

class ReadToc : public testing::TestWithParam<TocCase> {};

TEST_P(ReadToc, Case) {
    const auto& c = GetParam();
    const ScratchDir dir;
    const File f = open_bytes(dir, c.file);
    ASSERT_TRUE(f);
    std::uint8_t* toc = nullptr;
    // A value no case expects, so the failure branch can show that read_toc leaves the count
    // unwritten.
    std::int32_t count = -7;
    testing::internal::CaptureStderr();
    const int result = read_toc(f.get(), &toc, &count);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    ASSERT_EQ(result, c.result);
    if (result == 0) {
        EXPECT_EQ(count, c.block_count);
        ASSERT_NE(toc, nullptr);
        // The TOC belongs to the caller after success and is released together with its count.
        free_toc(toc, count);
    } else {
        EXPECT_EQ(toc, nullptr);
        EXPECT_EQ(count, -7);
    }
}

// A header, then `present` bytes of TOC; with none, the header loses its last byte.
Bytes with_toc_bytes(std::uint32_t toc_size, std::size_t present) {
    // The TOC is placed directly behind the 16-byte header, so a `present` smaller than `toc_size`
    // cuts the TOC itself.
    Bytes f = header(16, toc_size);
    f.resize(present == 0 ? 15 : 16 + present, 0xAA);
    return f;
}

// Entries take 8 bytes and a remainder is dropped: 20 bytes give 2 blocks, 7 give none, yet all 7
// must be in the file. An empty TOC may point anywhere. A TOC at offset 0 is allowed and reads the
// header's own 16 bytes as two entries. In TocOffsetNear4GiB, 0xFFFFFFF8 + 8 is 2^32, which would
// wrap to 0 in 32 bits and look valid, so the end has to be computed in a wider type.
INSTANTIATE_TEST_SUITE_P(Cases, ReadToc,
                         testing::Values(TocCase{"EmptyFile", {}, 1, 0, BAD_MAGIC},
                                         TocCase{"ThreeBytes", text_bytes("TPZ"), 1, 0, BAD_MAGIC},
                                         TocCase{"ReversedMagic",
                                                 concat({text_bytes("LZPT"), hex("00000000 10000000 00000000")}), 1, 0,
                                                 BAD_MAGIC},
                                         TocCase{"MagicOnly", text_bytes("TPZL"), 1, 0, TOC_ERROR},
                                         TocCase{"HeaderCutAt15", with_toc_bytes(0, 0), 1, 0, TOC_ERROR},
                                         TocCase{"EmptyTocBeyondEnd", header(0xFFFFFFF0, 0), 0, 0, ""},
                                         TocCase{"ReservedBytesIgnored", header(16, 0, 0xDEADBEEF), 0, 0, ""},
                                         TocCase{"PartialEntryCountsNoBlock", with_toc_bytes(7, 7), 0, 0, ""},
                                         TocCase{"PartialEntryMustBePresent", with_toc_bytes(7, 6), 1, 0, TOC_ERROR},
                                         TocCase{"TwentyBytesTwoEntries", with_toc_bytes(20, 20), 0, 2, ""},
                                         TocCase{"TocOneByteShort", with_toc_bytes(16, 15), 1, 0, TOC_ERROR},
                                         TocCase{"TocInsideHeader", header(0, 16), 0, 2, ""},
                                         // Refused from the file size alone: nothing near 4 GiB is allocated.
                                         TocCase{"HugeTocInSmallFile", with_toc_bytes(0xFFFFFFFF, 4), 1, 0, TOC_ERROR},
                                         TocCase{"TocOffsetNear4GiB", header(0xFFFFFFF8, 8), 1, 0, TOC_ERROR}),
                         [](const auto& test) { return std::string(test.param.name); });

// A file with two blocks at chosen places, for the block fetch cases.
struct BlockCase {
    const char* name;
    // Offset and compressed size of each block. Their order matters, because the last entry is
    // allowed to miss a few bytes.
    std::vector<Entry> entries;
    std::size_t file_size;  // the file is cut (or padded with zeros) to this size
    std::int32_t index;
    // 0 on success, 1 on failure.
    int result;
    std::uint64_t count;  // bytes handed back on success
    const char* message;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class ReadBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(ReadBlock, Case) {
    const auto& c = GetParam();
    const auto toc_size = static_cast<std::uint32_t>(c.entries.size() * 8);
    // With two entries the header and TOC take 16 + 16 = 32 bytes, so the pattern starts at byte
    // 32. A block may also lie over these first bytes, which is why the check compares with the
    // file and not with the pattern.
    Bytes file = concat({header(16, toc_size), toc(c.entries)});
    // Byte i of the file holds i mod 251, so any fetched range shows where it came from.
    for (std::size_t i = file.size(); i < c.file_size; ++i) {
        file.push_back(static_cast<std::uint8_t>(i % 251));
    }
    // Changes something only when file_size is smaller than the header and TOC; otherwise the loop
    // has already reached the size.
    file.resize(c.file_size);

    const ScratchDir dir;
    const File f = open_bytes(dir, file);
    ASSERT_TRUE(f);
    std::uint8_t* toc_buffer = nullptr;
    std::int32_t block_count = 0;
    ASSERT_EQ(read_toc(f.get(), &toc_buffer, &block_count), 0);

    std::uint8_t* block = reinterpret_cast<std::uint8_t*>(&block_count);  // must be reset on entry
    // Nonzero for the same reason as the pointer above: a failed read has to set it to 0.
    std::uint64_t count = 99;
    testing::internal::CaptureStderr();
    const int result = read_block(f.get(), c.index, toc_buffer, static_cast<std::uint64_t>(block_count), &block,
                                  &count);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
        // Holds for a count of 0 too: an empty block still comes back as a buffer, so null means
        // failure.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(count, c.count);
        // The index is used only after success, so the cases with -1 or 2 never reach this lookup.
        // An offset past the end of the file is harmless here because its count is 0 and the loop
        // does not run.
        const auto offset = c.entries[static_cast<std::size_t>(c.index)].block_offset;
        for (std::uint64_t i = 0; i < count; ++i) {
            ASSERT_EQ(block[i], file[offset + i]) << "byte " << i;
        }
    } else {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(count, 0U);
    }
    std::free(block);
    free_toc(toc_buffer, block_count);
}

// The last block may miss up to three bytes: 90 + 13 is 103 in a file of 100, so 10 bytes are
// returned, while 90 + 14 misses four and fails. A 3-byte last block wholly past the end therefore
// succeeds with 0 bytes. Other blocks may miss none, so 90 + 11 fails. Blocks may overlap, come in
// any order or cover the header, and an empty one may point anywhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBlock,
    testing::Values(BlockCase{"First", {{40, 10}, {60, 5}}, 100, 0, 0, 10, ""},
                    BlockCase{"OutOfOrderAndOverlapping", {{60, 30}, {50, 20}}, 100, 1, 0, 20, ""},
                    BlockCase{"InsideHeaderAndToc", {{2, 30}, {0, 4}}, 100, 0, 0, 30, ""},
                    BlockCase{"EmptyBlockAnywhere", {{0xFFFFFF00, 0}, {40, 4}}, 100, 0, 0, 0, ""},
                    BlockCase{"NotLastOneByteShort", {{90, 11}, {40, 4}}, 100, 0, 1, 0, BLOCK_ERROR},
                    BlockCase{"LastThreeBytesShort", {{40, 4}, {90, 13}}, 100, 1, 0, 10, ""},
                    BlockCase{"LastFourBytesShort", {{40, 4}, {90, 14}}, 100, 1, 1, 0, BLOCK_ERROR},
                    BlockCase{"LastWhollyBeyondEnd", {{40, 4}, {500, 3}}, 100, 1, 0, 0, ""},
                    BlockCase{"NegativeIndex", {{40, 4}, {50, 4}}, 100, -1, 1, 0, ""},
                    BlockCase{"IndexEqualToCount", {{40, 4}, {50, 4}}, 100, 2, 1, 0, ""},
                    // Refused from the file size alone: 2^31 bytes are never allocated.
                    BlockCase{"HugeClaimInSmallFile", {{40, 0x80000000U}, {50, 4}}, 100, 0, 1, 0, BLOCK_ERROR},
                    BlockCase{"HugeLastClaim", {{40, 4}, {50, 0xFFFFFFFFU}}, 100, 1, 1, 0, BLOCK_ERROR}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
