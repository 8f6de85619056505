// End to end: the built unlzpt on real files; status, both console streams and
// the output file, byte for byte.
#include "lzpt_container.h"
#include "support/container_builder.h"
#include "support/run_tool.h"
#include "support/sanitizer.h"
#include "support/scratch_files.h"
#include "thread_setting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#endif

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path UNLZPT = UNLZPT_PATH;

Bytes blocks_joined(std::initializer_list<std::uint32_t> seeds) {
    Bytes out;
    for (const auto s : seeds) {
        const Bytes b = block_content(s);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes stored_container(std::initializer_list<std::uint32_t> seeds) {
    std::vector<Bytes> blocks;
    for (const auto s : seeds) {
        blocks.push_back(stored_block(block_content(s)));
    }
    return container(blocks);
}

std::string progress(const fs::path& in, int blocks, const fs::path& out) {
    return "Decompressing '" + utf8(in) + "' (" + std::to_string(blocks) + " blocks) to '" + utf8(out) + "' ...";
}

class UnlzptCli : public testing::Test {
protected:
    ScratchDir dir;
    fs::path in = dir / "in.lzpt";
    fs::path out = dir / "out.bin";

    ToolResult restore() { return run_tool(UNLZPT, {in.string(), out.string()}); }
};

TEST_F(UnlzptCli, UsageForAnyOtherArgumentCount) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {in.string()}, {in.string(), out.string(), "extra"}}) {
        const ToolResult r = run_tool(UNLZPT, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The program name as it was typed.
        EXPECT_EQ(r.err, lines("Usage: " + typed_program(UNLZPT) + " infile outfile\n"));
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(UnlzptCli, RestoresBlocksInTocOrder) {
    write_file(in, stored_container({1, 2, 3}));
    const ToolResult r = restore();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, progress(in, 3, out) + lines("Done\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(out), blocks_joined({1, 2, 3}));
}

TEST_F(UnlzptCli, BlocksPlacedAnywhere) {
    // Block 0 stored after block 1, block 2 the same bytes as block 0, the TOC at the end.
    const Bytes b0 = stored_block(block_content(10));
    const Bytes b1 = stored_block(block_content(11));
    Bytes file = header(0, 0);
    const auto b1_at = static_cast<std::uint32_t>(file.size());
    put(file, b1_at, b1);
    const auto b0_at = static_cast<std::uint32_t>(file.size());
    put(file, b0_at, b0);
    const auto size0 = static_cast<std::uint32_t>(b0.size());
    const auto size1 = static_cast<std::uint32_t>(b1.size());
    const std::vector<Entry> entries = {{b0_at, size0}, {b1_at, size1}, {b0_at, size0}};
    const auto toc_at = static_cast<std::uint32_t>(file.size());
    put(file, toc_at, toc(entries));
    put(file, toc_at + 24, hex("01 02 03"));  // 3 bytes that make no entry
    put_le32(file, 8, toc_at);
    put_le32(file, 12, 27);
    write_file(in, file);

    const ToolResult r = restore();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, progress(in, 3, out) + lines("Done\n"));
    EXPECT_EQ(read_file(out), blocks_joined({10, 11, 10}));
}

TEST_F(UnlzptCli, LastBlockMayMissThreeBytes) {
    // The last block ends in three trailing bytes that the decoder never reads.
    Bytes last = stored_block(block_content(5));
    last.resize(last.size() + 3, 0);
    Bytes file = container({stored_block(block_content(4)), last});
    file.resize(file.size() - 3);
    write_file(in, file);
    const ToolResult r = restore();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), blocks_joined({4, 5}));
}

TEST_F(UnlzptCli, ZeroBlocksTruncatesAnExistingOutput) {
    write_file(in, header(16, 0));
    write_file(out, text_bytes("old contents"));
    const ToolResult r = restore();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, progress(in, 0, out) + lines("Done\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(out), Bytes{});
}

// Failures before the output is created leave a file at the output path as it was.
struct EarlyFailure {
    const char* name;
    Bytes (*container)();  // made when the case runs
    bool input_exists;
    const char* err;  // "%s" stands for the input path
};
void PrintTo(const EarlyFailure& c, std::ostream* os) { *os << c.name; }

class UnlzptEarlyFailure : public UnlzptCli, public testing::WithParamInterface<EarlyFailure> {};

TEST_P(UnlzptEarlyFailure, LeavesTheOutputAlone) {
    const auto& c = GetParam();
    if (c.input_exists) {
        write_file(in, c.container());
    }
    write_file(out, text_bytes("keep me"));
    const ToolResult r = restore();
    std::string expected = c.err;
    if (const auto at = expected.find("%s"); at != std::string::npos) {
        expected.replace(at, 2, in.string());
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, lines(expected));
    EXPECT_EQ(read_file(out), text_bytes("keep me"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlzptEarlyFailure,
    testing::Values(EarlyFailure{"MissingInput", [] { return Bytes{}; }, false, "Error opening input file '%s'!\n"},
                    EarlyFailure{"BadMagic", [] { return hex("4C 5A 50 54 00 00 00 00 10 00 00 00 00 00 00 00"); },
                                 true, "lzpt_read_toc(): Bad magic!\nError reading TOC!\n"},
                    EarlyFailure{"ShortHeader", [] { return text_bytes("TPZL1234"); }, true,
                                 "lzpt_read_toc(): Error reading TOC!\nError reading TOC!\n"},
                    EarlyFailure{"TocNear4GiB",
                                 [] {
                                     return concat({header(16, 0xFFFFFFF8), hex("00 00 00 00")});
                                 },
                                 true, "lzpt_read_toc(): Error reading TOC!\nError reading TOC!\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// Failures inside the block loop remove the output, except a short block.
struct LoopFailure {
    const char* name;
    Bytes (*container)();  // made when the case runs
    const char* out_tail;  // after the progress line
    const char* err;
    bool output_kept;
    std::size_t kept_size;
};
void PrintTo(const LoopFailure& c, std::ostream* os) { *os << c.name; }

Bytes with_block(const std::vector<Bytes>& blocks) { return container(blocks); }

Bytes second_block_past_end() {
    Bytes file = stored_container({1, 2, 3});
    file.resize(file.size() - stored_block(block_content(3)).size() - 1);  // block 1 loses its last byte
    return file;
}

class UnlzptLoopFailure : public UnlzptCli, public testing::WithParamInterface<LoopFailure> {};

TEST_P(UnlzptLoopFailure, Case) {
    const auto& c = GetParam();
    const Bytes container = c.container();
    write_file(in, container);
    write_file(out, text_bytes("old"));
    const ToolResult r = restore();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, progress(in, static_cast<int>(get_le32(container.data() + 12) / 8), out) + lines(c.out_tail));
    EXPECT_EQ(r.err, lines(c.err));
    EXPECT_EQ(fs::exists(out), c.output_kept);
    if (c.output_kept) {
        EXPECT_EQ(fs::file_size(out), c.kept_size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlzptLoopFailure,
    testing::Values(
        LoopFailure{"BlockReadError", [] { return second_block_past_end(); }, "",
                    "lzpt_read_block(): block read error!\nError reading LZTP block #1\n", false, 0},
        LoopFailure{"UnknownMethod",
                    [] {
                        return with_block({stored_block(block_content(1)), hex("AB 00 00 00 00 00")});
                    },
                    "error compress method: ab!\n",
                    "lzpt_decompress_block(): decompress error!\nError decompressing LZTP block #1\n", false, 0},
        LoopFailure{"BlockOverfull",
                    [] {
                        return with_block({concat({stored_block(block_content(1)), hex("0F 00 01 00 00")})});
                    },
                    "", "lzpt_decompress_block(): decompress error!\nError decompressing LZTP block #0\n", false, 0},
        LoopFailure{"ShortBlockKeepsWhatWasWritten",
                    [] {
                        return with_block({stored_block(block_content(1)), stored_block(block_content(2)),
                                           stored_chunk(Bytes(65535, 0))});
                    },
                    "ERROR!\n", "", true, std::size_t{2} * 65536}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(UnlzptCli, CreationErrorFollowsTheProgressLineOnASharedConsole) {
    write_file(in, stored_container({1}));
    const fs::path missing = dir / "no-such-dir" / "out.bin";
    const std::string all = run_tool_merged(UNLZPT, {in.string(), missing.string()});
    EXPECT_EQ(all, progress(in, 1, missing) + lines("Error creating output file '" + missing.string() + "'!\n"));
}

TEST_F(UnlzptCli, OutputNamingTheInputIsRefusedUntouched) {
    const Bytes original = stored_container({1});
    write_file(in, original);
    std::vector<fs::path> aliases = {in};
    fs::create_hard_link(in, dir / "hard.lzpt");
    aliases.push_back(dir / "hard.lzpt");
#ifdef _WIN32
    // Names are case-insensitive and take either slash.
    aliases.push_back(dir / "IN.LZPT");
    aliases.push_back(in.generic_string());
#else
    fs::create_symlink(in, dir / "soft.lzpt");
    aliases.push_back(dir / "soft.lzpt");
#endif
    for (const auto& alias : aliases) {
        const ToolResult r = run_tool(UNLZPT, {in.string(), alias.string()});
        EXPECT_EQ(r.status, 1) << alias;
        EXPECT_EQ(r.out, progress(in, 1, alias));
        EXPECT_EQ(r.err, lines("Error creating output file '" + utf8(alias) + "'!\n"));
        EXPECT_EQ(read_file(in), original) << alias;
    }
}

#ifndef _WIN32

TEST_F(UnlzptCli, FailingRunLeavesADeviceOutputInPlace) {
    // A private node with the numbers of /dev/null, so the system's own is never at risk.
    const fs::path device = dir / "null";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "needs root";
    write_file(in, with_block({stored_block(block_content(1)), hex("AB 00 00 00 00")}));
    const ToolResult r = run_tool(UNLZPT, {in.string(), device.string()});
    EXPECT_EQ(r.status, 1);
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0) << "the device node was removed";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(UnlzptCli, FailingRunRemovesNoLinkNorWhatItNames) {
    const Bytes bad = with_block({stored_block(block_content(1)), hex("AB 00 00 00 00")});
    write_file(in, bad);
    // A link to a regular file, and a private link to the run's own standard
    // output (a file here), as /dev/stdout is on the system.
    const fs::path target = dir / "target.bin";
    write_file(target, text_bytes("old"));
    fs::create_symlink(target, dir / "to-file");
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    for (const char* link : {"to-file", "stdout"}) {
        const ToolResult r = run_tool(UNLZPT, {in.string(), (dir / link).string()});
        EXPECT_EQ(r.status, 1) << link;
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link << " was removed";
    }
    EXPECT_TRUE(fs::exists(target)) << "the link's target was removed";
}

TEST_F(UnlzptCli, ClosedStandardStreamsNeverReceiveTheOutput) {
    // A short block prints "ERROR!" on standard output and keeps the output.
    write_file(in, with_block({stored_block(block_content(1)), stored_chunk(Bytes(100, 0))}));
    std::string cmd;
    for (const auto& arg : {UNLZPT.string(), in.string(), out.string()}) {
        cmd.append("'").append(arg).append("' ");
    }
    cmd += "<&- >&- 2>&-";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(read_file(out), block_content(1));
}

TEST_F(UnlzptCli, RefusedWriteIsReportedAndTheOutputRemoved) {
    write_file(in, stored_container({1, 2, 3, 4, 5, 6, 7, 8}));
    // As a full disk would: the file may not grow past 300 KiB (ulimit -f
    // counts 512-byte units), in the middle of block 4. With SIGXFSZ ignored,
    // the write fails instead of the signal ending the program. Two threads
    // write blocks after it before block 4 fails; it is still the one named.
    for (const char* threads : {"1", "2"}) {
        const ToolResult r = run_tool(UNLZPT, {in.string(), out.string()},
                                      std::string("export LZPT_THREADS=") + threads +
                                          "; trap '' XFSZ; ulimit -f 600; ");
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.out, progress(in, 8, out)) << threads;
        EXPECT_EQ(r.err, "Error writing LZTP block #4\n") << threads;
        EXPECT_FALSE(fs::exists(out)) << threads;
    }
}

#ifdef FAIL_CLOSE_SHIM
TEST_F(UnlzptCli, FailedCloseOfTheOutputIsAWriteFailure) {
    // The last block's write is the one the close failed; with no block at all, block 0's.
    const Bytes three = stored_container({1, 2, 3});
    const Bytes none = header(16, 0);
    for (const auto& [file, threads, err] : {std::tuple{&three, "1", "Error writing LZTP block #2\n"},
                                             std::tuple{&three, "2", "Error writing LZTP block #2\n"},
                                             std::tuple{&none, "1", "Error writing LZTP block #0\n"}}) {
        write_file(in, *file);
        write_file(out, text_bytes("old"));
        // AddressSanitizer wants its own library first; the shim is harmless before it.
        const std::string prefix = std::string("export LZPT_THREADS=") + threads +
                                   " LD_PRELOAD='" FAIL_CLOSE_SHIM "' LZPT_TEST_FAIL_CLOSE='" + out.string() +
                                   "' ASAN_OPTIONS=verify_asan_link_order=0; ";
        const ToolResult r = run_tool(UNLZPT, {in.string(), out.string()}, prefix);
        const int blocks = static_cast<int>(file->size() > 16 ? 3 : 0);
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.out, progress(in, blocks, out)) << threads;
        EXPECT_EQ(r.err, err) << threads;
        EXPECT_FALSE(fs::exists(out)) << threads;
    }
    // The shim fails nothing else: the same run without it succeeds.
    write_file(in, three);
    const ToolResult r = run_tool(UNLZPT, {in.string(), out.string()},
                                  "export LD_PRELOAD='" FAIL_CLOSE_SHIM "' ASAN_OPTIONS=verify_asan_link_order=0; ");
    EXPECT_EQ(r.status, 0) << r.err;
}
#endif

#if defined(FAIL_ALLOC_PATH) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With allocations failing from a size on (a preloaded allocator): the TOC
// window of 4,096 entries (32 KiB), and the buffer of a block whose claim is
// too large for the reused ones. Each failure prints its allocation message,
// once, and ends the run (`timeout` turns a run that never ends into a
// failure here).
TEST_F(UnlzptCli, OutOfMemoryGivesTheAllocationMessages) {
    const Bytes entries = toc(std::vector<Entry>(4096, Entry{16, 4}));
    const Bytes toc_window = concat({header(16, 4096 * 8), entries});
    const Bytes large_claim = concat({header(16, 8), toc(std::vector<Entry>{{24, 1U << 20}}), Bytes(1U << 20, 0)});
    struct Row {
        const Bytes* file;
        const char* above;
        const char* out;
        const char* err;
    };
    const std::string restoring = progress(in, 1, out);
    for (const Row& row :
         {Row{&toc_window, "32768", "", "lzpt_read_toc(): Error allocating TOC!\nError reading TOC!\n"},
          Row{&large_claim, "300000", restoring.c_str(),
              "lzpt_read_block(): allocation error!\nError reading LZTP block #0\n"}}) {
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(std::string(row.above) + " " + threads);
            write_file(in, *row.file);
            fs::remove(out);
            const ToolResult r = run_tool(UNLZPT, {in.string(), out.string()},
                                          std::string("export LZPT_THREADS=") + threads +
                                              " LD_PRELOAD='" FAIL_ALLOC_PATH "' LZPT_FAIL_ALLOC_ABOVE=" + row.above +
                                              "; timeout 20 ");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, row.out);
            EXPECT_EQ(r.err, row.err);
            EXPECT_FALSE(fs::exists(out));
        }
    }
}
#endif

#ifdef FAIL_CLOSE_SHIM
// Block 5 of 12 is short: every thread count leaves blocks 0 to 4 and
// prints "ERROR!", in a file that can be cut back or not (every ftruncate
// failing, as for a file sealed against shrinking): nothing past a failing
// block ever reaches the output, so there is nothing to cut.
TEST_F(UnlzptCli, ShortBlockLeavesTheBlocksBeforeItWithoutACut) {
    std::vector<Bytes> blocks;
    Bytes kept;
    for (std::uint32_t i = 0; i < 12; ++i) {
        blocks.push_back(i == 5 ? stored_chunk(Bytes(100, 0)) : stored_block(block_content(i)));
        if (i < 5) {
            kept = concat({kept, block_content(i)});
        }
    }
    write_file(in, container(blocks));
    for (const char* threads : {"1", "2", "4", "9"}) {
        for (const char* truncate : {"EIO", "EINTR"}) {
            SCOPED_TRACE(std::string(threads) + " " + truncate);
            fs::remove(out);
            const ToolResult r = run_tool(UNLZPT, {in.string(), out.string()},
                                          std::string("export LZPT_THREADS=") + threads +
                                              " LD_PRELOAD='" FAIL_CLOSE_SHIM "' LZPT_TEST_FAIL_TRUNCATE=" + truncate +
                                              " ASAN_OPTIONS=verify_asan_link_order=0; ");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, progress(in, 12, out) + "ERROR!\n");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(read_file(out) == kept) << "the output is not blocks 0 to 4";
        }
    }
}
#endif

// Under a file size limit, with SIGXFSZ at its default action, the system
// ends the program at the first write past the limit. Whatever the number
// of threads, the file then holds exactly the bytes up to the limit (300
// KiB, in the middle of block 4), as a restore on one thread leaves it.
TEST_F(UnlzptCli, FileSizeLimitLeavesTheSameBytesForAnyThreadCount) {
    std::vector<Bytes> blocks;
    Bytes limited;
    for (std::uint32_t i = 0; i < 96; ++i) {
        blocks.push_back(stored_block(block_content(i)));
        if (limited.size() < std::size_t{600} * 512) {
            limited = concat({limited, block_content(i)});
        }
    }
    limited.resize(std::size_t{600} * 512);
    write_file(in, container(blocks));
    for (const char* threads : {"1", "2", "8", "64"}) {
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(std::string(threads) + " threads, run " + std::to_string(run));
            fs::remove(out);
            const ToolResult r = run_tool(UNLZPT, {in.string(), out.string()},
                                          std::string("export LZPT_THREADS=") + threads + "; ulimit -f 600; ");
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out, progress(in, 96, out));
            EXPECT_TRUE(read_file(out) == limited) << "the output is not the first 300 KiB";
        }
    }
}

// Into a pipe whose reader has gone, the system ends the program with
// SIGPIPE at its first write there, for any number of threads: a write that
// another thread made raises it on the program's own thread.
TEST_F(UnlzptCli, ClosedPipeEndsItForAnyThreadCount) {
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 96; ++i) {
        blocks.push_back(stored_block(block_content(i)));
    }
    write_file(in, container(blocks));
    for (const char* threads : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string script = std::string("(LZPT_THREADS=") + threads + " '" + UNLZPT.string() + "' '" +
                                   in.string() + "' /dev/stdout; echo $? >&2) | head -c 10 >/dev/null";
        const ToolResult r = run_tool("/bin/sh", {"-c", script});
        EXPECT_EQ(r.err, "141\n");
    }
}

TEST_F(UnlzptCli, HugeClaimsStayCheap) {
    if (UNDER_SANITIZER) {
        GTEST_SKIP() << "address space limits do not apply under a sanitizer's shadow memory";
    }
    // With 64 MiB of address space, allocating what the headers claim would fail
    // with a different message.
    const std::string limit = "ulimit -v 65536; ";
    write_file(in, concat({header(16, 0xFFFFFFF0), Bytes(4, 0)}));
    ToolResult r = run_tool(UNLZPT, {in.string(), out.string()}, limit);
    EXPECT_EQ(r.err, "lzpt_read_toc(): Error reading TOC!\nError reading TOC!\n");

    write_file(in, concat({header(16, 8), toc(std::vector<Entry>{{24, 0x80000000U}}), Bytes(100, 0)}));
    r = run_tool(UNLZPT, {in.string(), out.string()}, limit);
    EXPECT_EQ(r.err, "lzpt_read_block(): block read error!\nError reading LZTP block #0\n");
    EXPECT_EQ(r.status, 1);
}

#endif

TEST_F(UnlzptCli, FileNamesBeyondOneCodePage) {
    // Cyrillic and Japanese together fit no ANSI code page of Windows.
    const fs::path from = dir.path() / fs::path(u8"архив-アーカイブ.lzpt");
    const fs::path to = dir.path() / fs::path(u8"файл-ファイル.bin");
    const Bytes packed = stored_container({6, 7});
    write_file(from, packed);
    ToolResult r = run_tool(UNLZPT, {utf8(from), utf8(to)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, progress(from, 2, to) + lines("Done\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(to), blocks_joined({6, 7}));

    // The same file under its own name is still recognised, and a failing run
    // removes its output by that name.
    r = run_tool(UNLZPT, {utf8(from), utf8(from)});
    EXPECT_EQ(r.err, lines("Error creating output file '" + utf8(from) + "'!\n"));
    EXPECT_EQ(read_file(from), packed);
    write_file(from, with_block({stored_block(block_content(1)), hex("AB 00 00 00 00")}));
    r = run_tool(UNLZPT, {utf8(from), utf8(to)});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(to));
}

#ifdef _WIN32

TEST_F(UnlzptCli, NulIsAnOutputLikeAnyOther) {
    // The null device, reached by this name from every directory. Whether a
    // failing run leaves it alone is not visible here (the system refuses to
    // remove it); IsRegularFile checks that the driver never tries.
    write_file(in, stored_container({1, 2}));
    ToolResult r = run_tool(UNLZPT, {in.string(), "NUL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, progress(in, 2, "NUL") + lines("Done\n"));

    write_file(in, with_block({stored_block(block_content(1)), hex("AB 00 00 00 00")}));
    r = run_tool(UNLZPT, {in.string(), "NUL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, progress(in, 2, "NUL") + lines("error compress method: ab!\n"));
    EXPECT_EQ(r.err, lines("lzpt_decompress_block(): decompress error!\nError decompressing LZTP block #1\n"));
}

#endif

TEST_F(UnlzptCli, PositionsAbove2GiBAreReadInFull) {
    // A sparse file: the TOC and the block lie beyond 2^31.
    const Bytes block = stored_block(block_content(9));
    const std::uint32_t block_at = 0x80000010U;
    const std::uint32_t toc_at = 0x80000000U;
    {
        std::FILE* f = std::fopen(in.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes head = header(toc_at, 8);
        std::fwrite(head.data(), 1, head.size(), f);
        std::fclose(f);
        fs::resize_file(in, toc_at);
        f = std::fopen(in.string().c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const Bytes tail = concat(
            {toc(std::vector<Entry>{{block_at, static_cast<std::uint32_t>(block.size())}}), Bytes(8, 0), block});
        std::fwrite(tail.data(), 1, tail.size(), f);
        std::fclose(f);
    }
    const ToolResult r = restore();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), block_content(9));
}

// LZPT_THREADS as unlzpt reads it: a count from 1 up (above 64 it is 64), or
// 0, the restore's default, for anything else.
TEST(UnlzptThreads, CountFromTheSetting) {
    const std::pair<const char*, unsigned> rows[] = {
        {nullptr, 0}, {"", 0},   {"0", 0},  {"1", 1},  {"3", 3},  {"064", 64},
        {"65", 64},   {"-1", 0}, {"+2", 0}, {"3x", 0}, {" 3", 0}, {"99999999999999999999", 64},
    };
    for (const auto& [setting, threads] : rows) {
        EXPECT_EQ(restore_thread_count(setting), threads) << (setting != nullptr ? setting : "unset");
    }
}

}  // namespace
