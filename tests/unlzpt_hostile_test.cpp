// Crafted containers whose headers and TOC entries claim far more than the
// file holds, or point where a narrow integer would wrap. Each runs through
// the built unlzpt and must end with its documented message, quickly, and (on
// Linux) with a peak memory of a few MiB above the data the file really
// supplies. Each row is named by the fault it guards against.
#include "lzpt_container.h"
#include "support/container_builder.h"
#include "support/run_tool.h"
#include "support/sanitizer.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path UNLZPT = UNLZPT_PATH;

struct Measured {
    ToolResult result;
    double seconds = 0;
    long peak_kib = -1;  // peak resident set of the run in KiB; -1 where not measured
};

// Runs unlzpt; on Linux under GNU time, which reports the peak resident set
// of the program alone (a child forked from this test would first count a copy
// of the test's own memory).
Measured run_measured(const std::vector<std::string>& args, [[maybe_unused]] const ScratchDir& dir) {
    Measured m;
    std::string prefix;
#ifndef _WIN32
    const fs::path peak = dir / "peak";
    prefix = "/usr/bin/time -f %M -o '" + peak.string() + "' ";
#endif
    const auto start = std::chrono::steady_clock::now();
    m.result = run_tool(UNLZPT, args, prefix);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#ifndef _WIN32
    if (fs::exists(peak)) {
        // The last line; a line about the exit status may come before it.
        const Bytes bytes = read_file(peak);
        std::string text(bytes.begin(), bytes.end());
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        m.peak_kib = std::atol(text.substr(text.find_last_of('\n') + 1).c_str());
    }
#endif
    return m;
}

Bytes toc_of(std::initializer_list<Entry> entries) { return toc(std::vector<Entry>(entries)); }

const Bytes& one_block() {
    static const Bytes block = stored_block(block_content(1));
    return block;
}
std::uint32_t one_block_size() { return static_cast<std::uint32_t>(one_block().size()); }

struct HostileCase {
    const char* name;
    Bytes (*file)();       // made when the case runs
    int progress_blocks;   // -1: the run ends before the progress line
    const char* out_tail;  // standard output after the progress line
    const char* err;
    std::uint64_t supplied;         // bytes the file really supplies to buffers (TOC, blocks)
    std::uint64_t sparse_size = 0;  // when not 0: the file is extended to this size with a hole
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const char* const TOC_ERROR = "lzpt_read_toc(): Error reading TOC!\nError reading TOC!\n";
const char* const BLOCK0_ERROR = "lzpt_read_block(): block read error!\nError reading LZTP block #0\n";
const char* const BLOCK1_ERROR = "lzpt_read_block(): block read error!\nError reading LZTP block #1\n";

// 10^6 entries of size 0: an 8 MB TOC. Block 0 is empty, so the run stops there.
Bytes million_empty_entries() {
    Bytes file = header(16, 8'000'000);
    file.resize(16 + 8'000'000, 0);
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        put_le32(file, 16 + 8 * i, 16);
    }
    return file;
}

std::vector<HostileCase> cases() {
    return {
        {"TocSizeNear2GiBNotAllocated",
         [] {
             return concat({header(16, 0x7FFFFFF8), Bytes(100, 0)});
         },
         -1, "", TOC_ERROR, 0},
        {"TocOffsetPlusSizeWrappingAt4GiB",
         [] {
             return concat({header(0xFFFFFFF8, 16), Bytes(16, 0)});
         },
         -1, "", TOC_ERROR, 0},
        // A TOC position read as a signed 32-bit seek would fail and leave the
        // stream at 16, where a valid TOC and block wait to be misread.
        {"TocAt2GiBNotReadFromTheCurrentPosition",
         [] {
             return concat({header(0x80000000U, 8), toc_of({{24, one_block_size()}}), one_block()});
         },
         -1, "", TOC_ERROR, 0},
        // The TOC is the header itself: entry 0 is "TPZL" as offset and the
        // reserved field, 2^31, as size; entry 1 is (0, 16).
        {"TocInsideHeaderClaiming2GiB", [] { return header(0, 16, 0x80000000U); }, 2, "", BLOCK0_ERROR, 16},
        {"BlockOverlappingHeaderAndToc",
         [] {
             return concat({header(16, 8), toc_of({{0, 24 + 100}}), Bytes(100, 0)});
         },
         1, "error compress method: 54!\n",
         "lzpt_decompress_block(): decompress error!\nError decompressing LZTP block #0\n", 24 + 100},
        {"BlockOffsetPlusSizeWrappingAt4GiB",
         [] {
             return concat({header(16, 16), toc_of({{0xFFFFFFF0U, 0x20}, {32, 4}}), Bytes(64, 0)});
         },
         2, "", BLOCK0_ERROR, 16},
        // As for the TOC: a failed signed seek would leave the stream right at this block.
        {"BlockAt2GiBNotReadFromTheCurrentPosition",
         [] {
             return concat({header(16, 8), toc_of({{0x80000000U, one_block_size()}}), one_block()});
         },
         1, "", BLOCK0_ERROR, 8},
        {"LastBlockEndingPast4GiB",
         [] {
             return concat({header(16, 8), toc_of({{0xFFFFFFFFU, 3}})});
         },
         1, "ERROR!\n", "", 8},
        {"LastBlockClaiming2GiBAfterAGoodOne",
         [] {
             return concat({header(16, 16), toc_of({{32, one_block_size()}, {32, 0x80000000U}}), one_block()});
         },
         2, "", BLOCK1_ERROR, 16 + 65543},
        {"MillionEmptyEntriesReadOnce", [] { return million_empty_entries(); }, 1'000'000, "ERROR!\n", "", 8'000'000},
        // Sparse files whose header or entry claims what the file does hold,
        // in a hole: a TOC of 4 GiB (block 0, all zero bytes, is empty and
        // short), and a block of 2^31 + 16 bytes, which no block of 2^31 or
        // more decodes. Neither claim is read whole, nor allocated.
        {"TocOf4GiBInASparseFile", [] { return header(16, 0xFFFFFFF0U); }, 536870910, "ERROR!\n", "", 0,
         std::uint64_t{16} + 0xFFFFFFF0U},
        // One byte less does decode in principle (match tokens that copy
        // nothing may follow a full block), so it is read in bounded pieces,
        // and read no further than its failure at its first byte.
        {"BlockJustBelow2GiBInASparseFile",
         [] {
             return concat({header(16, 8), toc_of({{24, 0x7FFFFFFFU}})});
         },
         1, "error compress method: 00!\n",
         "lzpt_decompress_block(): decompress error!\nError decompressing LZTP block #0\n", 8,
         std::uint64_t{24} + 0x7FFFFFFFU},
        {"BlockOf2GiBInASparseFile",
         [] {
             return concat({header(16, 8), toc_of({{24, 0x80000010U}})});
         },
         1, "", "lzpt_decompress_block(): decompress error!\nError decompressing LZTP block #0\n", 8,
         std::uint64_t{24} + 0x80000010U},
    };
}

std::string progress(const fs::path& in, int blocks, const fs::path& out) {
    return "Decompressing '" + utf8(in) + "' (" + std::to_string(blocks) + " blocks) to '" + utf8(out) + "' ...";
}

#ifndef _WIN32
// What a run may take beyond the baseline and what the file supplies: the
// bounded pieces a large claim is decoded from, and, under a sanitizer, the
// shadow of every byte touched (four times as much under ThreadSanitizer).
// A claim read whole would take gigabytes.
constexpr long SLACK_KIB = UNDER_SANITIZER ? 16384 : 4096;

// Peak memory of a run that restores one small block: what any run costs.
long baseline_kib() {
    static const long kib = [] {
        const ScratchDir dir;
        write_file(dir / "in.lzpt", container({one_block()}));
        const Measured m = run_measured({utf8(dir / "in.lzpt"), utf8(dir / "out.bin")}, dir);
        return m.result.status == 0 ? m.peak_kib : -2;
    }();
    return kib;
}
#endif

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsQuicklyWithItsMessageAndLittleMemory) {
    const auto& c = GetParam();
    const ScratchDir dir;
    const fs::path in = dir / "in.lzpt";
    const fs::path out = dir / "out.bin";
    write_file(in, c.file());
    if (c.sparse_size != 0) {
        fs::resize_file(in, c.sparse_size);
    }

    const Measured m = run_measured({utf8(in), utf8(out)}, dir);
    EXPECT_EQ(m.result.status, 1);
    EXPECT_EQ(m.result.out, (c.progress_blocks < 0 ? "" : progress(in, c.progress_blocks, out)) + lines(c.out_tail));
    EXPECT_EQ(m.result.err, lines(c.err));
    // The sparse rows take about 20 s and gigabytes of memory when read whole.
    EXPECT_LT(m.seconds, 10.0);
#ifndef _WIN32
    const long base = baseline_kib();
    ASSERT_GT(base, 0) << "the baseline run failed; is GNU time installed as /usr/bin/time?";
    ASSERT_GT(m.peak_kib, 0) << "no peak memory reported by /usr/bin/time";
    const auto allowed = base + static_cast<long>(c.supplied / 1024) + SLACK_KIB;
    EXPECT_LE(m.peak_kib, allowed) << "peak " << m.peak_kib << " KiB, baseline " << base << " KiB";
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, testing::ValuesIn(cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
