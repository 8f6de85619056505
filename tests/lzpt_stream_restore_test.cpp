// End to end: lzpt -d and -t of a container lzpt wrote, from a pipe,
// restored as it arrives: the original exactly, the first block out before
// the input has ended, damage refused with the held path's words (and the
// block named where only the stream tells it), the containers it cannot
// stream restored as before.
#include "lzpt.h"
#include "lzpt_trailer.h"
#include "support/container_builder.h"
#include "support/run_tool.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path LZPT = LZPT_PATH;
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::size_t entry_at(const Bytes& c, std::uint32_t index) { return le32_at(c, 8) + std::size_t{8} * index; }

Bytes packed(const Bytes& input) {
    const ToolResult r = run_piped(LZPT, {"-c"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return Bytes(r.out.begin(), r.out.end());
}

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Text, noise (stored) and text: three blocks, the last one short.
const Bytes& three_blocks() {
    static const Bytes input = concat({text_like(BLOCK, 1), noise(BLOCK, 2), text_like(BLOCK - 100, 3)});
    return input;
}

TEST(StreamRestore, FromAPipe) {
    const Bytes& a = three_blocks();
    const Bytes b = text_like(500, 4);
    const Bytes ca = packed(a);
    const Bytes cb = packed(b);
    for (const char* threads : {"-T1", "-T4"}) {
        SCOPED_TRACE(threads);
        ToolResult r = run_piped(LZPT, {threads, "-dc"}, ca);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(as_bytes(r.out) == a);
        r = run_piped(LZPT, {threads, "-dc"}, concat({ca, packed({}), cb}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(as_bytes(r.out) == concat({a, b}));
        r = run_piped(LZPT, {threads, "-tv"}, ca);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(std::to_string(a.size()) + " bytes, checksums verified"), std::string::npos) << r.err;
    }
}

// Half the container in: the first block comes out while lzpt still waits
// for the rest, on threads too (what they decoded is given before lzpt
// waits for input).
TEST(StreamRestore, FirstOutputBeforeTheInputEnds) {
    const Bytes& input = three_blocks();
    const Bytes c = packed(input);
    const std::size_t half = le32_at(c, entry_at(c, 1)) + 1000;  // past the first block's end
    Child child(LZPT, {"-T3", "-dc"});
    ASSERT_TRUE(child.write_input(Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(half))));
    const std::string first = child.output_within(BLOCK, 120);
    EXPECT_EQ(first.size(), BLOCK);
    EXPECT_TRUE(as_bytes(first) == Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(BLOCK)));
    EXPECT_TRUE(child.running());
    ASSERT_TRUE(child.write_input(Bytes(c.begin() + static_cast<std::ptrdiff_t>(half), c.end())));
    const ToolResult r = child.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(as_bytes(r.out) == input);
}

struct Damage {
    const char* name;
    void (*apply)(Bytes& c);
    const char* message;  // after "lzpt: 'NAME'"
    bool as_held;         // the held path of a file says the same
};

const Damage DAMAGES[] = {
    {"BitInALiteral", [](Bytes& c) { c[le32_at(c, entry_at(c, 2)) + 2] ^= 0x01; },
     ": block #2 is damaged (checksum mismatch); --salvage zeroes it and restores the rest", true},
    {"UnknownMethod", [](Bytes& c) { c[16] = 0x33; },
     ": block #0 is damaged (unknown chunk method); --salvage zeroes it and restores the rest", true},
    {"TocEntryNamesAnotherSize",
     [](Bytes& c) { put_le32(c, entry_at(c, 1) + 4, le32_at(c, entry_at(c, 1) + 4) - 100); },
     ": block #1 is damaged (its entry in the table of contents names another place); --salvage zeroes it and restores "
     "the rest",
     false},
    {"TocEntryPastTheEnd", [](Bytes& c) { put_le32(c, entry_at(c, 1), 0x7FFFFFF0); },
     ": block #1 lies past the end of the file; --salvage zeroes it and restores the rest", true},
    {"TrailerByte", [](Bytes& c) { c[c.size() - FOOTER_SIZE - 30] ^= 0x40; },
     ": damaged trailer: nothing restored (--salvage restores the whole blocks, unchecked; -l lists them)", true},
    {"TrailerMagic", [](Bytes& c) { c[le32_at(c, 8) + le32_at(c, 12)] ^= 0x01; },
     ": damaged container: no trailer after the table of contents (cut short, or a damaged header)", true},
    {"FooterByte", [](Bytes& c) { c[c.size() - 12] ^= 0x01; },
     ": damaged container: its footer is missing or damaged (cut short?)", true},
    {"CutInTheBlocks", [](Bytes& c) { c.resize(le32_at(c, 8) - 10); },
     ": damaged container: the table of contents lies past the end", true},
    {"JunkAfter",
     [](Bytes& c) {
         c = concat({c, text_bytes("junk")});
     },
     nullptr, true},
};

class StreamDamage : public testing::TestWithParam<Damage> {};

// Status 1 and the message, from -t and -d; a file output is removed. What
// a file of the same bytes gets from the held path is the same message.
TEST_P(StreamDamage, FailsWithTheMessage) {
    const Damage& d = GetParam();
    Bytes c = packed(three_blocks());
    const std::size_t size = c.size();
    d.apply(c);
    const std::string message = d.message != nullptr ? d.message
                                                     : ": the bytes after the container's end (from byte " +
                                                           std::to_string(size) + ") are not a container";
    const ScratchDir dir;
    const fs::path out = dir / "out";
    // On one thread and on several, the same.
    for (const char* threads : {"-T1", "-T3"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{threads, "-t"}, {threads, "-dc"}, {threads, "-d", "-o", utf8(out)}}) {
            SCOPED_TRACE(testing::Message() << threads << " " << args.back());
            const ToolResult r = run_piped(LZPT, args, c);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, lines("lzpt: '(stdin)'" + message + "\n"));
            EXPECT_FALSE(fs::exists(out));
        }
    }
    if (d.as_held) {
        const fs::path file = dir / "c.lzpt";
        write_file(file, c);
        const ToolResult r = run_tool(LZPT, {"-t", utf8(file)});
        EXPECT_EQ(r.err, lines("lzpt: '" + utf8(file) + "'" + message + "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamDamage, testing::ValuesIn(DAMAGES),
                         [](const auto& test) { return std::string(test.param.name); });

// What cannot be streamed takes the held path from the pipe as before: a
// container without the mark (its first bytes read to tell given back to
// it), and a salvage.
TEST(StreamRestore, UnmarkedAndSalvageTakeTheHeldPath) {
    const Bytes& input = three_blocks();
    Bytes c = packed(input);
    Bytes unmarked = c;
    put_le32(unmarked, 4, 0);
    ToolResult r = run_piped(LZPT, {"-dc"}, unmarked);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(as_bytes(r.out) == input);
    c[le32_at(c, entry_at(c, 1)) + 1000] ^= 0x10;  // in the stored block
    r = run_piped(LZPT, {"-dc", "--salvage"}, c);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.size(), input.size());
    EXPECT_NE(r.err.find("block #1 is damaged (checksum mismatch): bytes 65536 to 131071 zeroed"), std::string::npos)
        << r.err;
}

#ifndef _WIN32
// A write refused on any of the restore's threads: into a full disk, status
// 1 and the message a file restore prints; into a pipe whose reader has
// gone, SIGPIPE, raised on lzpt's own thread when a thread of the decoder
// made the write.
TEST(StreamRestore, RefusedWrites) {
    const Bytes input = text_like(8 * BLOCK, 5);
    const ScratchDir dir;
    const fs::path file = dir / "c.lzpt";
    write_file(file, packed(input));
    // Built piece by piece: GCC 12 warns wrongly of overlapping copies in
    // chains of + on strings.
    const auto quoted = [](const fs::path& path) {
        std::string q = "'";
        q += path.string();
        q += "'";
        return q;
    };
    std::string held_command = quoted(LZPT);
    held_command += " -dc " + quoted(file) + " > /dev/full";
    const ToolResult held = run_tool("/bin/sh", {"-c", held_command});
    EXPECT_EQ(held.status, 1);
    ASSERT_NE(held.err.find("No space left on device"), std::string::npos) << held.err;
    for (const std::string threads : {"-T1", "-T2", "-T4"}) {
        SCOPED_TRACE(threads);
        std::string from_pipe = "cat " + quoted(file);
        from_pipe += " | " + quoted(LZPT);
        from_pipe += " " + threads + " -dc";
        ToolResult r = run_tool("/bin/sh", {"-c", from_pipe + " > /dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, held.err);
        r = run_tool("/bin/sh", {"-c", "(" + from_pipe + "; echo $? >&2) | head -c 10 > /dev/null"});
        EXPECT_EQ(r.err, "141\n");
    }
}
#endif

}  // namespace
