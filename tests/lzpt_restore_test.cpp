// End to end: lzpt -d, -t and -l on containers lzpt wrote, damaged ones and
// ones without a trailer.
#include "list_robot.h"
#include "lzpt_codec.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"
#include "support/container_builder.h"
#include "support/lz_items.h"
#include "support/run_tool.h"
#include "support/samples.h"
#include "support/sanitizer.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path LZPT = LZPT_PATH;
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// Single-quoted for the POSIX shell (no quote inside).
std::string quoted(const std::string& text) {
    std::string q = "'";
    q += text;
    q += "'";
    return q;
}

class RestoreCli : public testing::Test {
protected:
    ScratchDir dir;
    fs::path plain = dir / "data";
    fs::path packed = dir / "data.lzpt";

    // Packs `input` into data.lzpt.
    void pack(const Bytes& input, const char* level = "-1") {
        write_file(plain, input);
        const ToolResult r = run_tool(LZPT, {"-f", level, utf8(plain)});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs a shell command line in the scratch directory.
    ToolResult shell(const std::string& line) {
        std::string cmd = "cd ";
        cmd += quoted(dir.path().string());
        cmd += " && ";
        cmd += line;
        return run_tool("sh", {"-c", cmd});
    }

    std::string lzpt() const { return quoted(LZPT.string()); }
};

// Three blocks: text, noise (two stored chunks) and text again.
Bytes three_blocks() {
    Bytes b = text_like(3 * BLOCK - 100, 1);
    const Bytes n = noise(BLOCK, 2);
    std::copy(n.begin(), n.end(), b.begin() + BLOCK);
    return b;
}

// Exact round trips of every size class, through files and pipes, on one
// thread and two; the restored file also gets the container's mode and time.
TEST_F(RestoreCli, RoundTripsAreExact) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, BLOCK - 1, BLOCK, BLOCK + 1, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        Bytes input = text_like(size, 3);
        if (size > 2 * BLOCK) {
            const Bytes n = noise(BLOCK, 4);
            std::copy(n.begin(), n.end(), input.begin() + BLOCK / 2);
        }
        pack(input, "-6");
        fs::remove(plain);
        for (const char* threads : {"-T1", "-T2"}) {
            ToolResult r = run_tool(LZPT, {"-d", threads, utf8(packed)});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_TRUE(read_file(plain) == input) << "-d " << threads;
            EXPECT_TRUE(fs::exists(packed)) << "the input is kept";
            fs::remove(plain);

            r = run_tool(LZPT, {"-t", threads, utf8(packed)});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_FALSE(fs::exists(plain)) << "-t writes nothing";
        }
        // Both ways through pipes: restoring from one, and packing to one.
        ToolResult r = run_piped(LZPT, {"-d"}, read_file(packed));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == input) << "-d from a pipe";
        r = run_piped(LZPT, {"-c"}, input);
        ASSERT_EQ(r.status, 0) << r.err;
        r = run_piped(LZPT, {"-dc"}, Bytes(r.out.begin(), r.out.end()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == input) << "pipe both ways";
    }
}

// A container larger than the memory bound is held in a temporary file.
TEST_F(RestoreCli, LargeContainerFromAPipe) {
    const Bytes input = noise(std::size_t{34} << 20, 5);
    pack(input);
    const ToolResult r = run_piped(LZPT, {"-d", "-c"}, read_file(packed));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == input);
}

#ifndef _WIN32
TEST_F(RestoreCli, OutputGetsTheContainersModeAndTime) {
    pack(text_like(1000, 6));
    fs::remove(plain);
    ASSERT_EQ(run_tool("chmod", {"640", utf8(packed)}).status, 0);
    ASSERT_EQ(run_tool("touch", {"-d", "2001-02-03 04:05:06", utf8(packed)}).status, 0);
    const ToolResult r = run_tool(LZPT, {"-d", "--rm", utf8(packed)}, "umask 0; ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::status(plain).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(packed)) << "--rm removes the container once restored";
    const ToolResult t = run_tool("sh", {"-c", "date -u -r " + quoted(utf8(plain)) + " +%F.%T"});
    EXPECT_EQ(t.out, "2001-02-03.04:05:06\n");
}
#endif

struct Damage {
    const char* name;
    void (*apply)(Bytes& container);
    std::string message;  // after "lzpt: 'data.lzpt'"
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

std::uint32_t entry_field(const Bytes& c, std::uint32_t block, std::uint32_t field) {
    return get_le32(c.data() + get_le32(c.data() + 8) + std::size_t{block} * LZPT_TOC_ENTRY_SIZE + field);
}

const char* const DAMAGED_TRAILER =
    ": damaged trailer: nothing restored (--salvage restores the whole blocks, unchecked; -l lists them)";
const char* const NO_TRAILER =
    ": damaged container: no trailer after the table of contents (cut short, or a damaged header)";
const char* const BAD_FOOTER = ": damaged container: its footer is missing or damaged (cut short?)";
// After the refusal of a damaged block.
const std::string REFUSED = "; --salvage zeroes it and restores the rest";

const Damage DAMAGES[] = {
    {"BitInAStoredBlock", [](Bytes& c) { c[entry_field(c, 1, 0) + 1000] ^= 0x10; },
     std::string(": block #1 is damaged (checksum mismatch)") + REFUSED},
    {"BitInAnLzBlockLiteral",
     [](Bytes& c) { c[entry_field(c, 2, 0) + 2] ^= 0x01; },  // flag byte, then the first literal
     std::string(": block #2 is damaged (checksum mismatch)") + REFUSED},
    {"BlockCutInsideAChunk", [](Bytes& c) { put_le32(c, get_le32(c.data() + 8) + 12, entry_field(c, 1, 4) - 100); },
     std::string(": block #1 is damaged (malformed data)") + REFUSED},
    {"BlockCutAfterItsFirstChunk",  // 4 + 65,535 bytes: one byte of the block missing
     [](Bytes& c) { put_le32(c, get_le32(c.data() + 8) + 12, 65539); },
     std::string(": block #1 is damaged (its data ends before 65,536 bytes)") + REFUSED},
    {"UnknownMethod", [](Bytes& c) { c[entry_field(c, 0, 0)] = 0x33; },
     std::string(": block #0 is damaged (unknown chunk method)") + REFUSED},
    {"BlockPastTheEnd", [](Bytes& c) { put_le32(c, get_le32(c.data() + 8) + 8, 0x7FFFFFF0); },
     std::string(": block #1 lies past the end of the file") + REFUSED},
    {"FirstOfTwoFaultsIsNamed",  // whatever the thread count
     [](Bytes& c) {
         c[entry_field(c, 0, 0) + 2] ^= 0x01;
         put_le32(c, get_le32(c.data() + 8) + 16, 0x7FFFFFF0);
     },
     std::string(": block #0 is damaged (checksum mismatch)") + REFUSED},
    {"TrailerByte", [](Bytes& c) { c[c.size() - FOOTER_SIZE - 30] ^= 0x40; }, DAMAGED_TRAILER},
    {"TrailerMagic", [](Bytes& c) { c[c.size() - FOOTER_SIZE - trailer_size_for(3)] ^= 0x01; }, NO_TRAILER},
    {"TocSizeHidesTheLastBlockAndTrailer", [](Bytes& c) { c[12] ^= 0x08; }, NO_TRAILER},
    {"CutInsideTheTrailersMagic",
     [](Bytes& c) { c.erase(c.end() - static_cast<std::ptrdiff_t>(FOOTER_SIZE + trailer_size_for(3) - 2), c.end()); },
     NO_TRAILER},
    {"MarkAndTocSizeBothDamaged",  // the footer still finds the trailer
     [](Bytes& c) {
         c[4] ^= 0x01;
         c[12] ^= 0x08;
     },
     NO_TRAILER},
    {"FooterByte", [](Bytes& c) { c[c.size() - 12] ^= 0x01; }, BAD_FOOTER},
    {"CutAfterTheTrailer", [](Bytes& c) { c.erase(c.end() - FOOTER_SIZE, c.end()); }, BAD_FOOTER},
    {"TocPastTheEnd", [](Bytes& c) { put_le32(c, 12, 0x100000); },
     ": damaged container: the table of contents lies past the end"},
    {"NotAContainer", [](Bytes& c) { c[0] = 'X'; }, " is not an LZPT container"},
};

class RestoreDamage : public RestoreCli, public testing::WithParamInterface<Damage> {};

// -t names the first damaged block and fails; -d refuses and leaves no output,
// and so does -d of a range that covers everything.
TEST_P(RestoreDamage, IsFoundAndRefused) {
    pack(three_blocks());
    Bytes c = read_file(packed);
    GetParam().apply(c);
    write_file(packed, c);
    fs::remove(plain);
    const std::string expected = "lzpt: '" + utf8(packed) + "'" + GetParam().message + "\n";
    for (const std::string mode : {"-t", "-d", "-d --offset=0"}) {
        for (const char* threads : {"-T1", "-T2"}) {
            SCOPED_TRACE(mode + " " + threads);
            const bool range = mode.size() > 2;
            const ToolResult r = range ? run_tool(LZPT, {"-d", "--offset=0", threads, "-o", utf8(plain), utf8(packed)})
                                       : run_tool(LZPT, {mode, threads, utf8(packed)});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, lines(expected));
            EXPECT_FALSE(fs::exists(plain));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreDamage, testing::ValuesIn(DAMAGES),
                         [](const auto& test) { return std::string(test.param.name); });

// The original with `size` bytes from `first` on zeroed.
Bytes zeroed(Bytes b, std::size_t first, std::size_t size) {
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(first), b.begin() + static_cast<std::ptrdiff_t>(first + size), 0);
    return b;
}

Bytes whole_blocks(Bytes b) {
    b.resize((b.size() + BLOCK - 1) / BLOCK * BLOCK, 0);
    return b;
}

const char* const DAMAGED_HEADER = ": damaged header: its table of contents found from the footer and trailer";
const char* const WHOLE_BLOCKS = ": sizes and checksums unknown, restored as whole blocks of 65,536 bytes";

struct Salvage {
    const char* name;
    void (*apply)(Bytes& container);
    Bytes (*restored)(const Bytes& original);  // null: nothing restored
    // After "lzpt: 'data.lzpt'"; ZEROED stands for "zeroed" (-d) or "lost"
    // (-t), END for the container's size.
    std::vector<std::string> messages;
};
void PrintTo(const Salvage& s, std::ostream* os) { *os << s.name; }

// Of the three blocks (the last one 65,436 bytes), bytes 0, 65,536 and
// 131,072 begin each; 196,508 bytes in all.
const Salvage SALVAGES[] = {
    {"BitInABlock",
     [](Bytes& c) { c[entry_field(c, 1, 0) + 1000] ^= 0x10; },
     [](const Bytes& o) { return zeroed(o, BLOCK, BLOCK); },
     {": block #1 is damaged (checksum mismatch): bytes 65536 to 131071 ZEROED"}},
    {"LastBlockCutToTheOriginalSize",
     [](Bytes& c) { c[entry_field(c, 2, 0)] = 0x33; },
     [](const Bytes& o) { return zeroed(o, 2 * BLOCK, BLOCK - 100); },
     {": block #2 is damaged (unknown chunk method): bytes 131072 to 196507 ZEROED"}},
    {"BlockPastTheEnd",  // and not where lzpt wrote it either
     [](Bytes& c) {
         c[entry_field(c, 1, 0) + 1000] ^= 0x10;
         put_le32(c, get_le32(c.data() + 8) + 8, 0x7FFFFFF0);
     },
     [](const Bytes& o) { return zeroed(o, BLOCK, BLOCK); },
     {": block #1 lies past the end of the file: bytes 65536 to 131071 ZEROED"}},
    {"EveryDamagedBlockIsNamed",  // block #2 found after block #1
     [](Bytes& c) {
         c[entry_field(c, 0, 0) + 2] ^= 0x01;
         put_le32(c, get_le32(c.data() + 8) + 16, 0x7FFFFFF0);
     },
     [](const Bytes& o) { return zeroed(o, 0, BLOCK); },
     {": block #0 is damaged (checksum mismatch): bytes 0 to 65535 ZEROED",
      ": block #2: its table entry is damaged; found right after the block before, its checksum verified"}},
    // A lost TOC entry: the block is tried right after the block before, and
    // taken when it matches the trailer's checksum.
    {"TocEntryLostTheBlockFoundAfterTheOneBefore",
     [](Bytes& c) { put_le32(c, get_le32(c.data() + 8) + 8, 0x7FFFFFF0); },
     [](const Bytes& o) { return o; },
     {": block #1: its table entry is damaged; found right after the block before, its checksum verified"}},
    {"TableZeroedEveryBlockFoundBackToBack",
     [](Bytes& c) {
         const std::size_t toc = get_le32(c.data() + 8);
         std::fill(c.begin() + static_cast<std::ptrdiff_t>(toc), c.begin() + static_cast<std::ptrdiff_t>(toc + 24), 0);
     },
     [](const Bytes& o) { return o; },
     {": blocks #0 to #2: their table entries are damaged; found back to back, their checksums verified"}},
    {"TocEntryLostAndNoTrailerTheBlockFoundUnchecked",
     [](Bytes& c) {
         c[c.size() - FOOTER_SIZE - trailer_size_for(3)] ^= 0x01;
         put_le32(c, get_le32(c.data() + 8) + 8, 0x7FFFFFF0);
     },
     [](const Bytes& o) { return whole_blocks(o); },
     {": block #1: its table entry is damaged; found right after the block before, unchecked",
      std::string(NO_TRAILER) + WHOLE_BLOCKS}},
    {"ARunOfDamagedBlocksInOneLine",
     [](Bytes& c) {
         c[entry_field(c, 1, 0)] = 0x33;
         c[entry_field(c, 2, 0)] = 0x33;
     },
     [](const Bytes& o) { return zeroed(o, BLOCK, 2 * BLOCK - 100); },
     {": blocks #1 to #2 are damaged (unknown chunk method): bytes 65536 to 196507 ZEROED"}},
    {"OffsetsCountAcrossJoinedContainers",
     [](Bytes& c) {
         Bytes second = c;
         second[entry_field(second, 0, 0) + 2] ^= 0x01;
         c.insert(c.end(), second.begin(), second.end());
     },
     [](const Bytes& o) {
         Bytes both = o;
         both.insert(both.end(), o.begin(), o.end());
         return zeroed(both, o.size(), BLOCK);
     },
     {": block #0 is damaged (checksum mismatch): bytes 196508 to 262043 ZEROED"}},
    {"DamagedTrailerAndAMalformedBlock",
     [](Bytes& c) {
         c[c.size() - FOOTER_SIZE - 30] ^= 0x40;
         c[entry_field(c, 0, 0)] = 0x33;
     },
     [](const Bytes& o) { return zeroed(whole_blocks(o), 0, BLOCK); },
     {": block #0 is damaged (unknown chunk method): bytes 0 to 65535 ZEROED",
      std::string(": damaged trailer") + WHOLE_BLOCKS}},
    // The damage is in block #0's checksum: the head's size and whole
    // checksum hold for what the blocks restore to.
    {"DamagedTrailerItsSizeStillHolds",
     [](Bytes& c) { c[c.size() - FOOTER_SIZE - 30] ^= 0x40; },
     [](const Bytes& o) { return o; },
     {": damaged trailer: its original size and whole checksum still hold: restored exactly"}},
    {"DamagedTrailerHeadWholeBlocks",  // its original size
     [](Bytes& c) { c[c.size() - FOOTER_SIZE - trailer_size_for(3) + 9] ^= 0x01; },
     [](const Bytes& o) { return whole_blocks(o); },
     {std::string(": damaged trailer") + WHOLE_BLOCKS}},
    {"MissingTrailer",
     [](Bytes& c) { c[c.size() - FOOTER_SIZE - trailer_size_for(3)] ^= 0x01; },
     [](const Bytes& o) { return whole_blocks(o); },
     {std::string(NO_TRAILER) + WHOLE_BLOCKS}},
    {"DamagedFooterTheTrailerStillChecks",
     [](Bytes& c) { c[c.size() - 12] ^= 0x01; },
     [](const Bytes& o) { return o; },
     {BAD_FOOTER}},
    {"ForeignContainer",  // no trailer, no mark: no damage in itself
     [](Bytes& c) {
         c.resize(get_le32(c.data() + 8) + std::size_t{get_le32(c.data() + 12)});
         put_le32(c, 4, 0);
         c[entry_field(c, 1, 0)] = 0x33;
     },
     [](const Bytes& o) { return zeroed(whole_blocks(o), BLOCK, BLOCK); },
     {": block #1 is damaged (unknown chunk method): bytes 65536 to 131071 ZEROED",
      " has no trailer: restored as whole blocks of 65,536 bytes, unchecked"}},
    {"JunkAfterTheContainer",
     [](Bytes& c) { c.push_back('j'); },
     [](const Bytes& o) { return o; },
     {": the bytes after the container's end (from byte END) are not a container"}},
    // A damaged header: the footer names the trailer, the trailer its
    // block count, so the table is right before it and all is restored.
    {"TocOffsetBitTheTableFoundFromTheFooter",
     [](Bytes& c) { c[9] ^= 0x01; },  // 256 bytes off
     [](const Bytes& o) { return o; },
     {DAMAGED_HEADER}},
    {"TocSizeSmallerTheTableFoundFromTheFooter",
     [](Bytes& c) { c[12] ^= 0x08; },
     [](const Bytes& o) { return o; },
     {DAMAGED_HEADER}},
    {"TocPastTheEndTheTableFoundFromTheFooter",
     [](Bytes& c) { put_le32(c, 12, 0x100000); },
     [](const Bytes& o) { return o; },
     {DAMAGED_HEADER}},
    {"HeaderZeroedTheContainerFoundFromItsFooter",
     [](Bytes& c) { std::fill(c.begin(), c.begin() + 16, 0); },
     [](const Bytes& o) { return o; },
     {DAMAGED_HEADER}},
    {"DamagedHeaderAndADamagedBlock",
     [](Bytes& c) {
         c[entry_field(c, 1, 0) + 1000] ^= 0x10;
         c[0] = 'X';
     },
     [](const Bytes& o) { return zeroed(o, BLOCK, BLOCK); },
     {DAMAGED_HEADER, ": block #1 is damaged (checksum mismatch): bytes 65536 to 131071 ZEROED"}},
    // Without an intact footer and trailer the header's failure stands.
    {"UnreadableTocAndDamagedFooterStillFail",
     [](Bytes& c) {
         put_le32(c, 12, 0x100000);
         c[c.size() - 12] ^= 0x01;
     },
     nullptr,
     {": damaged container: the table of contents lies past the end"}},
    {"NoMagicAndDamagedTrailerStillFail",
     [](Bytes& c) {
         c[0] = 'X';
         c[c.size() - FOOTER_SIZE - 30] ^= 0x40;
     },
     nullptr,
     {" is not an LZPT container"}},
};

class RestoreSalvage : public RestoreCli, public testing::WithParamInterface<Salvage> {};

// -d --salvage restores every intact block and zeros in place of the damaged
// ones, names each, keeps the output (and the container, even with --rm) and
// fails; -t --salvage names the same blocks and writes nothing. The same for
// any thread count.
TEST_P(RestoreSalvage, KeepsEveryIntactBlock) {
    const Bytes original = three_blocks();
    pack(original);
    Bytes c = read_file(packed);
    const std::size_t packed_size = c.size();
    GetParam().apply(c);
    write_file(packed, c);
    fs::remove(plain);
    for (const char* mode : {"-d", "-t"}) {
        std::string expected;
        for (std::string line : GetParam().messages) {
            const std::size_t z = line.find("ZEROED");
            if (z != std::string::npos) {
                line.replace(z, 6, std::string(mode) == "-d" ? "zeroed" : "lost");
            }
            const std::size_t end = line.find("END");
            if (end != std::string::npos) {
                line.replace(end, 3, std::to_string(packed_size));
            }
            expected += "lzpt: '" + utf8(packed) + "'" + line + "\n";
        }
        for (const char* threads : {"-T1", "-T2"}) {
            SCOPED_TRACE(std::string(mode) + " " + threads);
            const ToolResult r = run_tool(LZPT, {mode, "--salvage", "--rm", threads, utf8(packed)});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, lines(expected));
            EXPECT_TRUE(fs::exists(packed));
            if (std::string(mode) == "-d" && GetParam().restored != nullptr) {
                EXPECT_TRUE(read_file(plain) == GetParam().restored(original));
            } else {
                EXPECT_FALSE(fs::exists(plain));
            }
            fs::remove(plain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreSalvage, testing::ValuesIn(SALVAGES),
                         [](const auto& test) { return std::string(test.param.name); });

// A salvage of joined containers whose first is damaged where its end is
// told (its footer, its table's size, its trailer's head, or all of its
// trailer and footer with the second's header) restores the second whole,
// from a file and from a pipe alike, after the first's blocks; -l of either
// lists both (but the seam, whose header -l does not mend).
TEST_F(RestoreCli, SalvageOfJoinedContainersKeepsTheMembersAfterADamagedOne) {
    const Bytes a = three_blocks();
    const Bytes b = text_like(700007, 41);
    pack(a);
    const Bytes ca = read_file(packed);
    pack(b);
    const Bytes cb = read_file(packed);
    const std::size_t trailer_at = get_le32(ca.data() + 8) + std::size_t{get_le32(ca.data() + 12)};
    const struct {
        const char* name;
        std::size_t byte;  // of the first container
        Bytes restored;
        std::size_t zeros = 0;  // else: this many bytes from `byte` on zeroed
        std::uint8_t bit;
        bool listed = true;  // -l, which mends nothing, lists both
    } damages[] = {
        {.name = "footer", .byte = ca.size() - 12, .restored = concat({a, b}), .bit = 0x10},
        // 56 bytes of table instead of 24: the footer names the trailer,
        // whose block count puts the table right before it.
        {.name = "toc_size", .byte = 12, .restored = concat({a, b}), .bit = 0x20},
        {.name = "trailer head",
         .byte = trailer_at,  // its magic
         .restored = concat({whole_blocks(a), b}),
         .bit = 0x01},
        // The first's trailer and footer and the second's header: the
        // first ends after where its header puts them, the second's table
        // is found from its footer.
        {.name = "the seam",
         .byte = trailer_at,
         .restored = concat({whole_blocks(a), b}),
         .zeros = ca.size() - trailer_at + 16,
         .bit = 0,
         .listed = false},
    };
    for (const auto& d : damages) {
        Bytes joined = concat({ca, cb});
        joined[d.byte] ^= d.bit;
        std::fill_n(joined.begin() + static_cast<std::ptrdiff_t>(d.byte), d.zeros, std::uint8_t{0});
        write_file(packed, joined);
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(testing::Message() << d.name << (piped ? " from a pipe" : " from a file"));
            const std::vector<std::string> name = piped ? std::vector<std::string>{} : std::vector{utf8(packed)};
            const auto args = [&](std::vector<std::string> options) {
                options.insert(options.end(), name.begin(), name.end());
                return options;
            };
            const Bytes input = piped ? joined : Bytes{};
            const ToolResult r = run_piped(LZPT, args({"-dc", "--salvage"}), input);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == d.restored) << r.out.size() << " bytes\n" << r.err;
            if (d.listed) {
                const ToolResult listed = run_piped(LZPT, args({"-l"}), input);
                EXPECT_EQ(listed.status, 0) << listed.err;
                EXPECT_NE(listed.out.find(" #2"), std::string::npos) << listed.out;
            }
        }
    }
}

// A container from another writer (no trailer) restores whole blocks, with
// one line that says so unless -q.
TEST_F(RestoreCli, ContainerWithoutTrailerRestoresWholeBlocks) {
    const Bytes input = text_like(BLOCK + 10, 7);
    pack(input);
    Bytes c = read_file(packed);
    c.resize(get_le32(c.data() + 8) + std::size_t{get_le32(c.data() + 12)});
    put_le32(c, 4, 0);  // no mark: nothing says a trailer follows
    write_file(packed, c);
    fs::remove(plain);
    Bytes whole = input;
    whole.resize(2 * BLOCK, 0);

    ToolResult r = run_tool(LZPT, {"-d", utf8(packed)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, lines("lzpt: '" + utf8(packed) +
                           "' has no trailer: restored as whole blocks of 65,536 bytes, unchecked\n"));
    EXPECT_TRUE(read_file(plain) == whole);
    fs::remove(plain);
    r = run_tool(LZPT, {"-dq", utf8(packed)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(plain) == whole);

    r = run_tool(LZPT, {"-l", utf8(packed)});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" no  "), std::string::npos) << r.out;
}

// Joined containers restore one after the other, each from its own first
// byte, whatever wrote them (lzpt now, lzpt before containers had a footer,
// another writer); anything after the last that is not a container fails
// -t and -d, and -d leaves no output.
TEST_F(RestoreCli, JoinedContainersAndWhatFollowsThem) {
    const Bytes a = text_like(BLOCK + 10, 21);
    const Bytes b = text_like(300, 22);
    pack(a);
    const Bytes ca = read_file(packed);
    pack(b);
    const Bytes cb = read_file(packed);
    // As lzpt wrote it before the footer: no mark, the trailer ends it.
    Bytes old_b(cb.begin(), cb.end() - FOOTER_SIZE);
    put_le32(old_b, 4, 0);
    // As another writer would: no trailer at all; restores whole blocks.
    Bytes other_b(cb.begin(), cb.begin() + get_le32(cb.data() + 8) + get_le32(cb.data() + 12));
    put_le32(other_b, 4, 0);
    Bytes padded_b = b;
    padded_b.resize(BLOCK, 0);
    const auto cat = [](std::initializer_list<const Bytes*> parts) {
        Bytes all;
        for (const Bytes* p : parts) {
            all.insert(all.end(), p->begin(), p->end());
        }
        return all;
    };
    const Bytes junk = text_bytes("junk");
    const Bytes ab = cat({&a, &b});
    const struct {
        const char* name;
        Bytes container;
        const Bytes* restored;  // null: refused
    } cases[] = {
        {"two containers", cat({&ca, &cb}), &ab},
        {"one before the footer", cat({&ca, &old_b}), &ab},
        {"one without a trailer", cat({&ca, &other_b}), nullptr},
        {"junk after", cat({&ca, &junk}), nullptr},
        {"junk after one before the footer", cat({&old_b, &junk}), nullptr},
        {"a cut container after", cat({&ca, &cb}), nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes c = k.container;
        if (std::string(k.name) == "a cut container after") {
            c.pop_back();
        }
        write_file(packed, c);
        fs::remove(plain);
        const Bytes* expected = k.restored;
        Bytes with_padding;
        if (std::string(k.name) == "one without a trailer") {
            with_padding = cat({&a, &padded_b});
            expected = &with_padding;
        }
        for (const char* mode : {"-t", "-d"}) {
            const ToolResult r = run_tool(LZPT, {mode, "-q", utf8(packed)});
            EXPECT_EQ(r.status, expected != nullptr ? 0 : 1) << mode << ": " << r.err;
            EXPECT_EQ(r.err.empty(), expected != nullptr) << mode << ": " << r.err;
        }
        if (expected != nullptr) {
            EXPECT_TRUE(read_file(plain) == *expected);
        } else {
            EXPECT_FALSE(fs::exists(plain));
        }
    }
    write_file(packed, cat({&ca, &junk}));
    EXPECT_EQ(run_tool(LZPT, {"-t", utf8(packed)}).err,
              lines("lzpt: '" + utf8(packed) + "': the bytes after the container's end (from byte " +
                    std::to_string(ca.size()) + ") are not a container\n"));

    // -l: a row per container, then their total.
    write_file(packed, cat({&ca, &cb}));
    const ToolResult r = run_tool(LZPT, {"-l", utf8(packed)});
    EXPECT_EQ(r.status, 0) << r.err;
    char row[3][200];
    const std::string name = utf8(packed);
    std::snprintf(row[0], sizeof row[0], "%10d %12zu %12zu %6.1f%% %8s  %s #1\n", 2, ca.size(), a.size(),
                  100.0 * static_cast<double>(ca.size()) / static_cast<double>(a.size()), "yes", name.c_str());
    std::snprintf(row[1], sizeof row[1], "%10d %12zu %12zu %6.1f%% %8s  %s #2\n", 1, cb.size(), b.size(),
                  100.0 * static_cast<double>(cb.size()) / static_cast<double>(b.size()), "yes", name.c_str());
    std::snprintf(row[2], sizeof row[2], "%10d %12zu %12zu %6.1f%% %8s  %s\n", 3, ca.size() + cb.size(), ab.size(),
                  100.0 * static_cast<double>(ca.size() + cb.size()) / static_cast<double>(ab.size()), "",
                  name.c_str());
    EXPECT_EQ(r.out, lines(std::string("    blocks       packed        plain packed%  trailer  name\n") + row[0] +
                           row[1] + row[2]));
    // --robot: a container line each, then the file's; junk after the last
    // fails the run after the lines of what was listed.
    const std::string robot_rows = "name\t" + name + "\n" + "container\t1\t2\t" + std::to_string(ca.size()) + "\t" +
                                   std::to_string(a.size()) + "\t" + robot_ratio(ca.size(), a.size()) + "\tyes\t0\n" +
                                   "container\t2\t1\t" + std::to_string(cb.size()) + "\t" + std::to_string(b.size()) +
                                   "\t" + robot_ratio(cb.size(), b.size()) + "\tyes\t" + std::to_string(ca.size()) +
                                   "\n";
    const std::string sums = std::to_string(ca.size() + cb.size()) + "\t" + std::to_string(ab.size()) + "\t" +
                             robot_ratio(ca.size() + cb.size(), ab.size()) + "\n";
    const ToolResult robot = run_tool(LZPT, {"-l", "--robot", utf8(packed)});
    EXPECT_EQ(robot.status, 0) << robot.err;
    EXPECT_EQ(robot.out, lines(robot_rows + "file\t2\t3\t" + sums + "totals\t1\t2\t3\t" + sums));
    write_file(packed, cat({&ca, &cb, &junk}));
    const ToolResult junk_robot = run_tool(LZPT, {"-l", "--robot", utf8(packed)});
    EXPECT_EQ(junk_robot.status, 1);
    EXPECT_EQ(junk_robot.out, lines(robot_rows + "file\t2\t3\t" + sums + "totals\t1\t2\t3\t" + sums));
    EXPECT_EQ(junk_robot.err, lines("lzpt: '" + name + "': the bytes after the container's end (from byte " +
                                    std::to_string(ca.size() + cb.size()) + ") are not a container\n"));
    write_file(packed, cat({&ca, &cb}));
    // And from a pipe.
    const ToolResult piped = run_piped(LZPT, {"-dc"}, read_file(packed));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(Bytes(piped.out.begin(), piped.out.end()) == ab);
}

#ifndef _WIN32
// A container of no blocks whose empty TOC lies in its header (at byte 0) or
// past the end of the file has no trailer, and ends after its header at the
// earliest: -t, -d and -l take it, alone or twice, from a file and from a pipe.
TEST_F(RestoreCli, EmptyTocInTheHeaderOrPastTheEnd) {
    for (const Bytes& one : {header(0, 0), header(249, 0)}) {
        for (const Bytes& c : {one, concat({one, one})}) {
            SCOPED_TRACE(testing::Message() << get_le32(one.data() + 8) << ", " << c.size() << " bytes");
            write_file(packed, c);
            for (const std::string& line :
                 {lzpt() + " -tq data.lzpt", lzpt() + " -dqf data.lzpt", "cat data.lzpt | " + lzpt() + " -tq -",
                  "cat data.lzpt | " + lzpt() + " -l - >/dev/null"}) {
                const ToolResult r = shell("timeout 20 " + line);
                EXPECT_EQ(r.status, 0) << line << ": " << r.err;
            }
            EXPECT_TRUE(read_file(plain).empty());
        }
    }
}
#endif

// A damaged trailer refuses -t and -d (above), yet -l lists what the header
// and the TOC say.
TEST_F(RestoreCli, ListShowsADamagedTrailer) {
    pack(three_blocks());
    Bytes c = read_file(packed);
    c[c.size() - FOOTER_SIZE - 20] ^= 0x01;
    write_file(packed, c);
    const ToolResult r = run_tool(LZPT, {"-lv", utf8(packed)});
    EXPECT_EQ(r.status, 0) << r.err;
    char line[200];
    std::snprintf(line, sizeof line, "%10d %12zu %12zu %6.1f%% %8s  %s\n", 3, c.size(), 3 * BLOCK,
                  100.0 * static_cast<double>(c.size()) / static_cast<double>(3 * BLOCK), "damaged",
                  utf8(packed).c_str());
    EXPECT_NE(r.out.find(lines(line)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("         2"), std::string::npos) << "every block is listed: " << r.out;
}

TEST_F(RestoreCli, ListShowsBlocksSizesAndTrailer) {
    pack(three_blocks());
    const Bytes c = read_file(packed);
    const ToolResult r = run_tool(LZPT, {"-lv", utf8(packed)});
    ASSERT_EQ(r.status, 0) << r.err;
    char line[200];
    std::string expected = lines("    blocks       packed        plain packed%  trailer  name\n");
    std::snprintf(line, sizeof line, "%10d %12zu %12zu %6.1f%% %8s  %s\n", 3, c.size(), 3 * BLOCK - 100,
                  100.0 * static_cast<double>(c.size()) / static_cast<double>(3 * BLOCK - 100), "yes",
                  utf8(packed).c_str());
    expected += lines(line);
    expected += lines("     block       offset         size  method\n");
    const char* const methods[] = {"LZ", "stored", "LZ"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof line, "%10u %12u %12u  %s\n", i, entry_field(c, i, 0), entry_field(c, i, 4),
                      methods[i]);
        expected += lines(line);
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");

    const ToolResult robot = run_tool(LZPT, {"-lv", "--robot", utf8(packed)});
    ASSERT_EQ(robot.status, 0) << robot.err;
    const std::string sums = std::to_string(c.size()) + "\t" + std::to_string(3 * BLOCK - 100) + "\t" +
                             robot_ratio(c.size(), 3 * BLOCK - 100);
    expected = "name\t" + utf8(packed) + "\ncontainer\t1\t3\t" + sums + "\tyes\t0\n";
    const char* const robot_methods[] = {"lz", "stored", "lz"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        expected += "block\t1\t" + std::to_string(i) + "\t" + std::to_string(entry_field(c, i, 0)) + "\t" +
                    std::to_string(entry_field(c, i, 4)) + "\t" + robot_methods[i] + "\n";
    }
    expected += "file\t1\t3\t" + sums + "\ntotals\t1\t1\t3\t" + sums + "\n";
    EXPECT_EQ(robot.out, lines(expected));
    EXPECT_EQ(robot.err, "");
}

// --robot names each state of the trailer (the table says "damaged" for the
// last three); the plain size is the trailer's only when it is intact, else
// whole blocks. A damaged trailer still lists, with status 0.
TEST_F(RestoreCli, RobotListNamesEachTrailerState) {
    pack(three_blocks());
    const Bytes intact = read_file(packed);
    const std::size_t trailer_at = get_le32(intact.data() + 8) + std::size_t{get_le32(intact.data() + 12)};
    const struct {
        const char* word;
        void (*damage)(Bytes&, std::size_t trailer_at);
        std::uint64_t plain;
    } cases[] = {
        {"yes", [](Bytes&, std::size_t) {}, 3 * BLOCK - 100},
        {"no",
         [](Bytes& c, std::size_t at) {
             c.resize(at);
             put_le32(c, 4, 0);  // another writer's: no mark
         },
         3 * BLOCK},
        {"damaged", [](Bytes& c, std::size_t at) { c[at + 20] ^= 0x01; }, 3 * BLOCK},
        {"footer-damaged", [](Bytes& c, std::size_t) { c[c.size() - 4] ^= 0x01; }, 3 * BLOCK},
        {"missing", [](Bytes& c, std::size_t at) { c.resize(at); }, 3 * BLOCK},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.word);
        Bytes c = intact;
        k.damage(c, trailer_at);
        write_file(packed, c);
        const ToolResult r = run_tool(LZPT, {"-l", "--robot", utf8(packed)});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string sums = std::to_string(c.size()) + "\t" + std::to_string(k.plain) + "\t" +
                                 robot_ratio(c.size(), k.plain);
        std::string expected = "name\t" + utf8(packed);
        expected.append("\ncontainer\t1\t3\t").append(sums).append("\t").append(k.word);
        expected.append("\t0\nfile\t1\t3\t").append(sums).append("\ntotals\t1\t1\t3\t").append(sums).append("\n");
        EXPECT_EQ(r.out, lines(expected));
    }
}

// The ratio column from the exact counts, rounded half up at the fourth
// place, whatever their size.
TEST(RobotRatio, FourPlacesFromExactCounts) {
    constexpr std::uint64_t MAX = UINT64_MAX;
    const struct {
        std::uint64_t packed;
        std::uint64_t plain;
        const char* text;
    } cases[] = {
        {0, 0, "-"},
        {88, 0, "-"},
        {0, 5, "0.0000"},
        {1, 3, "0.3333"},
        {2, 3, "0.6667"},
        {5, 100000, "0.0001"},  // half up
        {4, 100000, "0.0000"},
        {99995, 100000, "1.0000"},  // the carry into the whole part
        {2342, 100, "23.4200"},
        {MAX, 1, "18446744073709551615.0000"},
        {MAX, MAX, "1.0000"},
        {MAX / 3, MAX, "0.3333"},  // counts too large to scale by 10,000
        {MAX - 1, MAX / 2, "2.0000"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(robot_ratio(k.packed, k.plain), k.text) << k.packed << " / " << k.plain;
    }
}

// Several containers: a row each under one heading, then their totals. The
// ratio of an empty or tiny input, which the container's fixed parts make
// many times larger, says nothing: "---".
TEST_F(RestoreCli, ListOfSeveralEndsWithTotals) {
    struct File {
        const char* name;
        Bytes input;
        std::uint64_t packed = 0;
    };
    File files[] = {{"tiny", text_bytes("x")}, {"empty", {}}, {"three", three_blocks()}};
    std::vector<std::string> args = {"-l"};
    for (File& f : files) {
        write_file(dir / f.name, f.input);
        ASSERT_EQ(run_tool(LZPT, {"-q", utf8(dir / f.name)}).status, 0);
        f.packed = fs::file_size(dir / (std::string(f.name) + ".lzpt"));
        args.push_back(utf8(dir / (std::string(f.name) + ".lzpt")));
    }
    const auto ratio = [](std::uint64_t packed_size, std::uint64_t plain_size) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%%",
                      100.0 * static_cast<double>(packed_size) / static_cast<double>(plain_size));
        return std::string(text);
    };
    char line[300];
    std::string expected = "    blocks       packed        plain packed%  trailer  name\n";
    const std::string ratios[] = {"---", "---", ratio(files[2].packed, files[2].input.size())};
    std::uint64_t blocks = 0;
    std::uint64_t packed_total = 0;
    std::uint64_t plain_total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const File& f = files[i];
        const std::size_t n = (f.input.size() + BLOCK - 1) / BLOCK;
        std::snprintf(line, sizeof line, "%10zu %12llu %12zu %7s %8s  %s\n", n,
                      static_cast<unsigned long long>(f.packed), f.input.size(), ratios[i].c_str(), "yes",
                      args[i + 1].c_str());
        expected += line;
        blocks += n;
        packed_total += f.packed;
        plain_total += f.input.size();
    }
    std::snprintf(line, sizeof line, "%10llu %12llu %12llu %7s %8s  (totals)\n",
                  static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(packed_total),
                  static_cast<unsigned long long>(plain_total), ratio(packed_total, plain_total).c_str(), "");
    expected += line;
    const ToolResult r = run_tool(LZPT, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lines(expected));

    // --robot: the ratio of nothing is "-"; no cut-off for tiny inputs.
    args.insert(args.begin(), "--robot");
    std::string robot;
    for (std::size_t i = 0; i < 3; ++i) {
        const File& f = files[i];
        const std::string row = std::to_string((f.input.size() + BLOCK - 1) / BLOCK) + "\t" + std::to_string(f.packed) +
                                "\t" + std::to_string(f.input.size()) + "\t" + robot_ratio(f.packed, f.input.size());
        robot.append("name\t").append(args[i + 2]).append("\ncontainer\t1\t").append(row);
        robot.append("\tyes\t0\nfile\t1\t").append(row).append("\n");
    }
    robot += "totals\t3\t3\t" + std::to_string(blocks) + "\t" + std::to_string(packed_total) + "\t" +
             std::to_string(plain_total) + "\t" + robot_ratio(packed_total, plain_total) + "\n";
    const ToolResult listed = run_tool(LZPT, args);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, lines(robot));
}

#ifndef _WIN32
// The progress line of a restore shows the packed size in percent of the
// restored one, the speed and the time left. Every block here is the same text, so that ratio is the same
// at any moment: one block's. The line appears once a run lasts half a
// second: the reader of the output starts a second late, and lzpt waits on
// the full pipe meanwhile (the output is far larger than a pipe holds).
TEST_F(RestoreCli, ProgressShowsThePackedRatio) {
    if (run_tool("sh", {"-c", "command -v script"}).status != 0) {
        GTEST_SKIP() << "no script(1) here";
    }
    const Bytes block = text_like(BLOCK, 16);
    Bytes input;
    for (int i = 0; i < 100; ++i) {
        input.insert(input.end(), block.begin(), block.end());
    }
    pack(input);
    const Bytes c = read_file(packed);
    char expected[64];
    std::snprintf(expected, sizeof expected, "ratio %.1f%%",
                  100.0 * static_cast<double>(entry_field(c, 0, 4)) / static_cast<double>(BLOCK));
    const ToolResult r = shell("script -qec \"" + lzpt() + " -d -c data.lzpt | (sleep 1; cat > /dev/null)\" /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in " << r.out;
    // The speed so far, and the time left at it.
    EXPECT_NE(r.out.find(" MB/s, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" left"), std::string::npos) << r.out;
}
#endif

// A block that claims far more than a packed block takes (an LZ chunk of
// literals, then 300,000 match tokens that copy nothing) is decoded in its
// turn from bounded pieces, and checked against the trailer like the others.
TEST_F(RestoreCli, LongBlockRestoresInItsTurn) {
    const Bytes input = three_blocks();
    pack(input);
    const Bytes c = read_file(packed);
    const std::uint32_t toc_at = get_le32(c.data() + 8);
    const std::uint32_t toc_size = get_le32(c.data() + 12);
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint8_t* entry = c.data() + toc_at + std::size_t{8} * i;
        blocks.emplace_back(c.begin() + get_le32(entry), c.begin() + get_le32(entry) + get_le32(entry + 4));
    }
    std::vector<LzItem> items;
    for (std::size_t k = BLOCK; k < 2 * BLOCK; ++k) {
        items.push_back(lit(input[k]));
    }
    items.resize(items.size() + 300'000, match(15, 1));
    blocks[1] = lz_chunk(items);
    // Header (with its mark), blocks, TOC, the trailer as it was (it holds no
    // position), and a footer for the new positions.
    Bytes rebuilt = header(0, toc_size);
    std::copy(c.begin() + 4, c.begin() + 8, rebuilt.begin() + 4);
    Bytes entries;
    for (const Bytes& b : blocks) {
        entries = concat({entries, toc(std::vector<Entry>{{static_cast<std::uint32_t>(rebuilt.size()),
                                                           static_cast<std::uint32_t>(b.size())}})});
        rebuilt = concat({rebuilt, b});
    }
    put_le32(rebuilt, 8, static_cast<std::uint32_t>(rebuilt.size()));
    rebuilt = concat({rebuilt, entries});
    const std::uint64_t trailer_at = rebuilt.size();
    rebuilt = concat({rebuilt, Bytes(c.begin() + toc_at + toc_size, c.end() - FOOTER_SIZE)});
    Bytes footer(FOOTER_SIZE);
    footer_write(footer.data(), trailer_at, rebuilt.size() + FOOTER_SIZE);
    rebuilt = concat({rebuilt, footer});
    write_file(packed, rebuilt);
    for (const char* threads : {"-T1", "-T3"}) {
        const ToolResult r = run_tool(LZPT, {"-d", "-f", threads, utf8(packed), "-o", utf8(dir / "restored")});
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_EQ(r.err, "") << threads;
        EXPECT_TRUE(read_file(dir / "restored") == input) << threads;
    }
    // A byte of its restored block changed: the trailer finds it.
    const std::size_t literal = 16 + blocks[0].size() + 1 + 1 + 7;  // method, flag byte, eighth literal
    rebuilt[literal] ^= 1;
    write_file(packed, rebuilt);
    const ToolResult r = run_tool(LZPT, {"-t", "-T2", utf8(packed)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: '" + utf8(packed) + "': block #1 is damaged (checksum mismatch)" + REFUSED + "\n"));
}

#ifndef _WIN32
// 64 TOC entries that each claim 64 MiB of a sparse file (4 KiB on disk):
// block 0 fails at its first byte, and no thread count reads ahead what the
// claims say.
TEST_F(RestoreCli, HugeClaimsAreNotReadAhead) {
    if (UNDER_SANITIZER) {
        GTEST_SKIP() << "a sanitizer's shadow memory and quarantine count in the resident set";
    }
    Bytes file = header(16, 64 * 8);
    for (int i = 0; i < 64; ++i) {
        file = concat({file, toc(std::vector<Entry>{{16 + 64 * 8, 64U << 20}})});
    }
    write_file(packed, file);
    fs::resize_file(packed, 16 + 64 * 8 + (std::uint64_t{64} << 20));
    const auto peak_kib = [&](const std::string& args, ToolResult* r) {
        *r = shell("/usr/bin/time -f %M -o peak " + lzpt() + " " + args);
        // The last line; one about the exit status may come before it.
        const Bytes bytes = read_file(dir / "peak");
        std::string text(bytes.begin(), bytes.end());
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return std::atol(text.substr(text.find_last_of('\n') + 1).c_str());
    };
    write_file(dir / "small", text_bytes("small"));
    ToolResult r;
    ASSERT_EQ(run_tool(LZPT, {utf8(dir / "small")}).status, 0);
    const long base = peak_kib("-t -T4 small.lzpt", &r);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* args : {"-t -T1 data.lzpt", "-t -T4 data.lzpt", "-dc -T4 data.lzpt > /dev/null"}) {
        const long peak = peak_kib(args, &r);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "lzpt: 'data.lzpt': block #0 is damaged (unknown chunk method)" + REFUSED + "\n") << args;
        EXPECT_LT(peak, base + 8L * 1024) << args << ": peak " << peak << " KiB, baseline " << base << " KiB";
    }
}
#endif

#if defined(FAIL_ALLOC_PATH) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The buffers a long block is decoded with cannot be had (allocations fail
// from 500,000 bytes on): out of memory, and no output is left.
TEST_F(RestoreCli, OutOfMemoryForALongBlock) {
    write_file(packed, concat({header(16, 8), toc(std::vector<Entry>{{24, 1U << 20}}), Bytes(1U << 20, 0)}));
    for (const char* args : {"-t -T1", "-t -T2", "-d -T1", "-d -T2"}) {
        const ToolResult r = shell("LD_PRELOAD='" FAIL_ALLOC_PATH "' LZPT_FAIL_ALLOC_ABOVE=500000 " + lzpt() + " " +
                                   args + " data.lzpt");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "lzpt: out of memory\n") << args;
        EXPECT_FALSE(fs::exists(plain)) << args;
    }
}
#endif

#ifndef _WIN32
// Whole zero blocks restored into a new regular file (named, or standard
// output on an empty file), from a file or as they arrive from a pipe, are
// holes, the zero block at the end included; the bytes read back are the
// same. A pipe, or a file with bytes in it already, gets every zero written.
TEST_F(RestoreCli, ZeroBlocksBecomeHoles) {
    Bytes input = text_like(BLOCK, 10);
    input.resize(41 * BLOCK, 0);
    const Bytes more = text_like(BLOCK, 11);
    input.insert(input.end(), more.begin(), more.end());
    input.resize(62 * BLOCK + 100, 0);
    pack(input);
    fs::remove(plain);
    const auto allocated = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(stat(p.c_str(), &st), 0);
        return static_cast<std::uint64_t>(st.st_blocks) * 512;
    };
    ToolResult r = run_tool(LZPT, {"-d", "-T2", utf8(packed)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(plain) == input);
    EXPECT_LT(allocated(plain), input.size() / 4);

    r = shell(lzpt() + " -dc data.lzpt > stdout_file && " + lzpt() + " -dc data.lzpt | cat > piped && " +
              "head -c 5000000 /dev/zero | tr '\\0' x > filled && " + lzpt() + " -dc data.lzpt 1<> filled && " +
              "cat data.lzpt | " + lzpt() + " -dc -T3 > from_pipe");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"stdout_file", "from_pipe"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(dir / name) == input);
        EXPECT_LT(allocated(dir / name), input.size() / 4);
    }
    EXPECT_TRUE(read_file(dir / "piped") == input);
    Bytes filled = read_file(dir / "filled");
    ASSERT_EQ(filled.size(), 5000000U);
    filled.resize(input.size());
    EXPECT_TRUE(filled == input) << "the bytes that were there are overwritten";
}
#endif

#ifndef _WIN32
// Standard output is written from where it stands and left after what was
// written, on one thread or several: the files of one command, and the
// commands of a shell group, follow one another (the first one's zero
// blocks at the end, skipped as holes, included).
TEST_F(RestoreCli, StandardOutputGoesOnFromWhereItStands) {
    Bytes a = text_like(3 * BLOCK, 12);
    a.resize(5 * BLOCK + 10, 0);
    const Bytes b = text_like(2 * BLOCK + 7, 13);
    write_file(dir / "a", a);
    write_file(dir / "b", b);
    ASSERT_EQ(run_tool(LZPT, {"-f", "-1", utf8(dir / "a"), utf8(dir / "b")}).status, 0);
    const Bytes end = text_bytes("END\n");
    for (const char* threads : {"-T1", "-T4"}) {
        SCOPED_TRACE(threads);
        const std::string d = lzpt() + " -dc " + threads;
        std::string line = d + " a.lzpt b.lzpt > both";
        line.append(" && { ").append(d).append(" a.lzpt; echo END; } > grouped");
        line.append(" && { echo END; ").append(d).append(" a.lzpt; } > after");
        const ToolResult r = shell(line);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(dir / "both") == concat({a, b}));
        EXPECT_TRUE(read_file(dir / "grouped") == concat({a, end}));
        EXPECT_TRUE(read_file(dir / "after") == concat({end, a}));
    }
}
#endif

// Restoring several containers: each FILE.lzpt to FILE; one that fails stops
// none of the others and makes the status 1.
TEST_F(RestoreCli, SeveralContainersOneFailing) {
    const Bytes one = text_like(5000, 8);
    const Bytes two = text_like(70000, 9);
    write_file(dir / "one", one);
    write_file(dir / "two", two);
    ASSERT_EQ(run_tool(LZPT, {utf8(dir / "one"), utf8(dir / "two")}).status, 0);
    fs::remove(dir / "one");
    fs::remove(dir / "two");
    write_file(dir / "bad.lzpt", text_bytes("not a container"));
    write_file(dir / "plain", text_bytes("x"));
    const ToolResult r = run_tool(LZPT, {"-d", utf8(dir / "one.lzpt"), utf8(dir / "bad.lzpt"), utf8(dir / "plain"),
                                         utf8(dir / "two.lzpt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: '" + utf8(dir / "bad.lzpt") + "' is not an LZPT container\nlzpt: '" +
                           utf8(dir / "plain") + "' does not end in .lzpt (name the output with -o)\n"));
    EXPECT_TRUE(read_file(dir / "one") == one);
    EXPECT_TRUE(read_file(dir / "two") == two);
    EXPECT_FALSE(fs::exists(dir / "bad"));
    // An existing output is refused without -f.
    const ToolResult again = run_tool(LZPT, {"-d", utf8(dir / "one.lzpt")});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, lines("lzpt: '" + utf8(dir / "one") + "' already exists (-f overwrites it)\n"));
}

}  // namespace
