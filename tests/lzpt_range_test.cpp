// End to end: lzpt -d --offset/--length restores one byte range of a
// container, checked, with the usual outputs, messages and clean-up.
#include "lzpt.h"
#include "lzpt_container.h"
#include "support/container_builder.h"
#include "support/run_tool.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path LZPT = LZPT_PATH;
// Several cases below spell block positions as literals, so they hold only while this is 65536:
// `--offset=65535` is paired with `BLOCK - 1`, `64K` with `BLOCK`, and the salvage message "10 to
// 65545" with one whole block.
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// Four blocks less 100 bytes: text, with noise (stored chunks) in block 2.
const Bytes& original() {
    // Built on the first call and then shared by reference, so every test compares against the
    // same 262044 bytes. The last block is the short one, with 65436 bytes.
    static const Bytes data = [] {
        Bytes b = text_like(4 * BLOCK - 100, 21);
        const Bytes n = noise(BLOCK, 22);
        std::copy(n.begin(), n.end(), b.begin() + 2 * BLOCK);
        return b;
    }();
    return data;
}

// Both bounds are clamped, the start first, so that the subtraction for the size cannot wrap. A
// range that overruns is cut at the end: from `size - 10`, a request for 1000 bytes gives 10, and
// a start at the end gives an empty result.
Bytes slice(const Bytes& b, std::size_t first, std::size_t size) {
    first = std::min(first, b.size());
    size = std::min(size, b.size() - first);
    return {b.begin() + static_cast<std::ptrdiff_t>(first), b.begin() + static_cast<std::ptrdiff_t>(first + size)};
}

class RangeCli : public testing::Test {
protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in declaration order.
    ScratchDir dir;
    fs::path plain = dir / "data";
    fs::path packed = dir / "data.lzpt";
    fs::path part = dir / "part";

    // Each test starts from a freshly packed container, so damage done by one cannot reach
    // another. The tool is given no output name, and the tests rely on it writing `data.lzpt`
    // beside the input and leaving `data` in place. A failed assertion here keeps the test body
    // from running.
    void SetUp() override {
        write_file(plain, original());
        const ToolResult r = run_tool(LZPT, {"-f", "-1", utf8(plain)});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs lzpt -d with `args` on data.lzpt, into `part`.
    ToolResult restore(std::vector<std::string> args) {
        // The caller's options go between `-d` and the output and container names, so an option
        // and its value must both be in `args`.
        args.insert(args.begin(), "-d");
        args.insert(args.end(), {"-o", utf8(part), utf8(packed)});
        return run_tool(LZPT, args);
    }

    std::string name() const { return "lzpt: '" + utf8(packed) + "'"; }
};

// The expected bytes are `slice(original(), first, size)`. `size` may be larger than what is left,
// so the whole file's size serves as "up to the end".
struct RangeCase {
    std::vector<std::string> args;
    std::size_t first;
    std::size_t size;
};

TEST_F(RangeCli, RestoresExactlyTheRange) {
    const std::size_t size = original().size();
    // The second case takes the last byte of block 0 and the first of block 1. An offset equal to
    // the file's size is valid and restores an empty file, as does a length of 0. Lengths past the
    // end are cut: 1M from 128KiB yields 262044 - 131072 = 130972 bytes.
    const RangeCase cases[] = {
        {{"--offset", "0", "--length", "1"}, 0, 1},
        {{"--offset=65535", "--length=2"}, BLOCK - 1, 2},
        {{"--offset", "100000"}, 100000, size},
        {{"--length", "200000"}, 0, 200000},
        {{"--offset", std::to_string(size - 1)}, size - 1, 1},
        {{"--offset", std::to_string(size - 10), "--length", "1000"}, size - 10, 1000},
        {{"--offset", std::to_string(size)}, size, 0},
        {{"--offset", "5", "--length", "0"}, 5, 0},
        // Sizes with a unit: K, M, G and KiB, MiB, GiB count in 1,024s.
        {{"--offset", "64K", "--length", "1KiB"}, BLOCK, 1024},
        {{"--offset=128KiB", "--length=1M"}, 2 * BLOCK, size},
        {{"--offset", "0K", "--length", "1MiB"}, 0, size},
        {{"--offset=1K", "--length=1G"}, 1024, size},
        {{"--length", "1GiB"}, 0, size},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = restore(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Joining the two streams checks in one step that a successful restore prints nothing on
        // either.
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_TRUE(read_file(part) == slice(original(), c.first, c.size));
        // The next case has to create its own output, and cannot pass on what this one left.
        fs::remove(part);
    }
}

// One byte further than the largest offset accepted above: 262045 is refused where 262044 gives an
// empty file.
TEST_F(RangeCli, OffsetPastTheEndFailsAndLeavesNoOutput) {
    const std::string size = std::to_string(original().size());
    const ToolResult r = restore({"--offset", std::to_string(original().size() + 1)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines(name() + ": offset " + std::to_string(original().size() + 1) +
                           " lies past the end of the restored data (" + size + " bytes)\n"));
    EXPECT_FALSE(fs::exists(part));
}

// A damaged block fails only the ranges that touch it; --salvage gives
// zeros in its place, names them, keeps the output and fails.
TEST_F(RangeCli, DamagedBlockFailsOnlyRangesThatTouchIt) {
    Bytes c = read_file(packed);
    // The container holds the position of its block table as a little-endian 32-bit number at byte
    // 8. Entry n starts n entry sizes into the table, and its first four bytes give where block n
    // is stored.
    const std::uint32_t toc = get_le32(c.data() + 8);
    c[get_le32(c.data() + toc + std::size_t{2} * LZPT_TOC_ENTRY_SIZE) + 1000] ^= 0x10;  // a stored byte of block 2
    write_file(packed, c);

    // Ends on the last byte before block 2, so the damage next door must not matter.
    ToolResult r = restore({"--offset", "1000", "--length", std::to_string(2 * BLOCK - 1000)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(part) == slice(original(), 1000, 2 * BLOCK - 1000));
    fs::remove(part);

    // Takes 10 bytes from block 1 and 10 from block 2. The sound half is not kept: without
    // `--salvage` the output is gone after the failure.
    r = restore({"--offset", std::to_string(2 * BLOCK - 10), "--length", "20"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              lines(name() + ": block #2 is damaged (checksum mismatch); --salvage zeroes it and restores the rest\n"));
    EXPECT_FALSE(fs::exists(part));

    // Covers 10 bytes of block 1, all of block 2 and 10 bytes of block 3. The positions in the
    // message count from the start of the output, not of the original file, and include both ends:
    // 10 to 10 + 65536 - 1 = 65545.
    r = restore({"--salvage", "--offset", std::to_string(2 * BLOCK - 10), "--length", std::to_string(BLOCK + 20)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines(name() + ": block #2 is damaged (checksum mismatch): bytes 10 to 65545 zeroed\n"));
    Bytes expected = slice(original(), 2 * BLOCK - 10, BLOCK + 20);
    std::fill(expected.begin() + 10, expected.begin() + 10 + BLOCK, 0);
    EXPECT_TRUE(read_file(part) == expected);
}

// A range is a restore of its blocks like the whole: with --salvage,
// consecutive damaged blocks are named in one line, and a block whose table
// entry is lost is found right after the block before and checked.
TEST_F(RangeCli, SalvageOfARangeGroupsDamageAndFindsLostEntries) {
    Bytes c = read_file(packed);
    const std::uint32_t toc = get_le32(c.data() + 8);
    for (const std::uint32_t block : {1U, 2U}) {
        c[get_le32(c.data() + toc + std::size_t{block} * LZPT_TOC_ENTRY_SIZE) + 100] ^= 0x10;
    }
    write_file(packed, c);
    // Starts 100 bytes into block 0, so block 1 begins at output byte 65536 - 100 = 65436 and
    // block 2 ends at 196507. The last 100 bytes come from block 3 and must survive.
    ToolResult r = restore({"--salvage", "--offset", "100", "--length", std::to_string(3 * BLOCK)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines(name() + ": blocks #1 to #2 are damaged (checksum mismatch): bytes " +
                           std::to_string(BLOCK - 100) + " to " + std::to_string(3 * BLOCK - 101) + " zeroed\n"));
    Bytes expected = slice(original(), 100, 3 * BLOCK);
    std::fill(expected.begin() + static_cast<std::ptrdiff_t>(BLOCK - 100),
              expected.begin() + static_cast<std::ptrdiff_t>(3 * BLOCK - 100), 0);
    EXPECT_TRUE(read_file(part) == expected);
    fs::remove(part);

    c = read_file(packed);
    // Flipping the same bit again restores each byte. This has to come before the entries are
    // overwritten, because it finds block 2 through its entry.
    for (const std::uint32_t block : {1U, 2U}) {  // the blocks mended, their entries' offsets lost
        c[get_le32(c.data() + toc + std::size_t{block} * LZPT_TOC_ENTRY_SIZE) + 100] ^= 0x10;
    }
    for (const std::uint32_t block : {2U, 3U}) {
        // Only the four offset bytes are overwritten; the rest of each entry stays.
        std::fill_n(c.begin() + toc + static_cast<std::ptrdiff_t>(block) * LZPT_TOC_ENTRY_SIZE, 4, 0xEE);
    }
    write_file(packed, c);
    // Takes 65531 bytes from block 2 and 55 from block 3, both without a usable offset. The entry
    // of block 1, just before the range, is intact.
    r = restore({"--salvage", "--offset", std::to_string(2 * BLOCK + 5), "--length", std::to_string(BLOCK + 50)});
    // The status is 1 even though every byte comes back right: a damaged table is still reported
    // as a failure.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines(name() + ": blocks #2 to #3: their table entries are damaged; found back to back, their "
                                    "checksums verified\n"));
    EXPECT_TRUE(read_file(part) == slice(original(), 2 * BLOCK + 5, BLOCK + 50));
}

#ifndef _WIN32
// From a pipe, to standard output.
TEST_F(RangeCli, FromAPipeToStandardOutput) {
    // Bytes 70000 to 119999 all lie within block 1, so the tool has to get past block 0 in a
    // stream that cannot seek.
    write_file(dir / "expected", slice(original(), 70000, 50000));
    std::string line = "cd '";
    line += dir.path().string();
    line += "' && cat data.lzpt | '";
    line += LZPT.string();
    // A pipeline's status is that of its last command, so the check below sees the result of
    // `cmp`.
    line += "' -dc --offset 70000 --length 50000 | cmp - expected";
    const ToolResult r = run_tool("sh", {"-c", line});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}
#endif

// What a size may be, after the refusal of one.
const std::string SIZES = " (a number of bytes, optionally followed by K, M, G, KiB, MiB or GiB)\n";

TEST_F(RangeCli, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Units are case-sensitive and need a number directly before them, so `1k`, `K` and `1 K` are
    // refused. Both huge offsets equal 2^64, one more than 64 bits can hold: 17179869184 is 2^34,
    // and G multiplies it by 2^30.
    const Case cases[] = {
        {{"-t", "--offset", "1"}, "lzpt: --offset and --length are for -d\n"},
        {{"--length=5"}, "lzpt: --offset and --length are for -d\n"},
        {{"-d", "--offset", "x"}, "lzpt: bad offset 'x'" + SIZES},
        {{"-d", "--length", "-1"}, "lzpt: bad length '-1'" + SIZES},
        {{"-dc", "--offset=1KB"}, "lzpt: bad offset '1KB'" + SIZES},
        {{"-dc", "--offset=1k"}, "lzpt: bad offset '1k'" + SIZES},
        {{"-dc", "--length", "2Gi"}, "lzpt: bad length '2Gi'" + SIZES},
        {{"-dc", "--length", "K"}, "lzpt: bad length 'K'" + SIZES},
        {{"-dc", "--length", "1 K"}, "lzpt: bad length '1 K'" + SIZES},
        {{"-dc", "--offset", "17179869184G"}, "lzpt: bad offset '17179869184G'" + SIZES},
        {{"-dc", "--offset", "18446744073709551616"}, "lzpt: bad offset '18446744073709551616'" + SIZES},
        // Without -c or -o the part would take the whole file's name, time and mode.
        {{"-d", "--offset", "1"}, "lzpt: --offset and --length restore a part: name its output with -o, or use -c\n"},
        {{"-df", "--length=5"}, "lzpt: --offset and --length restore a part: name its output with -o, or use -c\n"},
        {{"-d", "--offset"}, "lzpt: option needs an argument: '--offset'\n"},
        {{"-d", "--rm", "--offset", "1"},
         "lzpt: --rm removes a container after a whole restore: not with --offset or --length\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // The container goes first so that a case may end in a bare `--offset`; placed last, its
        // name would be taken as the missing value.
        args.insert(args.begin(), utf8(packed));
        const ToolResult r = run_tool(LZPT, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, lines(c.message + "Usage: lzpt [OPTIONS] [FILE]... (lzpt --help lists the options)\n"));
        // Matters most for the `--rm` case: a refused command must not have removed the container.
        EXPECT_TRUE(fs::exists(packed));
        EXPECT_TRUE(read_file(plain) == original()) << "the whole file is not replaced by a part";
    }
}

}  // namespace
