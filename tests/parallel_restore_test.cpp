// The parallel restore against the sequential one: on a few hundred valid
// and damaged multi-block containers, unlzpt with LZPT_THREADS=2 and 4 must
// give exactly what it gives with LZPT_THREADS=1 (no thread started): status,
// both console streams and the output file, byte for byte. lzpt -d (and
// --salvage) with -T2 and -T4 against -T1 likewise, and the library's
// lzpt_restore into an in-order and a positional output: status, failure
// record, bytes restored and the output's bytes.
#include "lzpt_pack.h"
#include "support/container_builder.h"
#include "support/memory_output.h"
#include "support/random.h"
#include "support/run_tool.h"
#include "support/samples.h"
#include "support/sanitizer.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path UNLZPT = UNLZPT_PATH;
const fs::path LZPT = LZPT_PATH;

// Sets an environment variable for the programs this test starts.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

struct Outcome {
    ToolResult result;
    std::optional<Bytes> output;  // none: no file at the output path
};

Outcome restore_with(const std::string& threads, const fs::path& in, const fs::path& out) {
    std::error_code ec;
    fs::remove(out, ec);
    set_env("LZPT_THREADS", threads);
    Outcome o;
    o.result = run_tool(UNLZPT, {in.string(), out.string()});
    if (fs::exists(out)) {
        o.output = read_file(out);
    }
    return o;
}

// Plain blocks and their packed forms, made once: LZ blocks of several kinds
// of data, and stored blocks.
struct Block {
    Bytes plain;
    Bytes packed;
};
const std::vector<Block>& block_pool() {
    static const std::vector<Block> pool = [] {
        std::vector<Block> blocks;
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            Block b;
            switch (seed % 4) {
                case 0:
                    b.plain = text_like(LZPT_BLOCK_SIZE, seed);
                    break;
                case 1:
                    b.plain = runs(LZPT_BLOCK_SIZE, seed);
                    break;
                case 2:
                    b.plain = repeats_of_every_length(LZPT_BLOCK_SIZE, seed);
                    break;
                default:
                    b.plain = block_content(seed);
                    break;
            }
            b.packed.resize(PACKED_BLOCK_BOUND);
            b.packed.resize(pack_block(b.plain.data(), 1 + static_cast<int>(seed % 3), b.packed.data()));
            blocks.push_back(std::move(b));
        }
        return blocks;
    }();
    return pool;
}

enum Damage : int { valid, truncated, bits_flipped, bad_method, short_in_middle, past_the_end, toc_damaged, mixed };
constexpr int DAMAGE_KINDS = 8;
// 200 containers; under wine, where a run costs about 0.6 s, 96.
#ifdef _WIN32
constexpr int CASES_PER_KIND = 12;
#else
constexpr int CASES_PER_KIND = 25;
#endif

struct Case {
    Bytes file;
    Bytes expected;                       // for a valid container: what it restores to
    std::vector<std::uint32_t> block_at;  // where each block's bytes start
    std::size_t blocks_start = 0;
    std::size_t toc_at = 0;
};

// A container of 2 to 17 blocks from the pool, placed in a shuffled order,
// with the TOC before or after them.
Case make_container(Random& r) {
    const auto& pool = block_pool();
    const std::size_t count = 2 + r.below(16);
    std::vector<std::size_t> picks(count);
    for (auto& p : picks) {
        p = r.below(pool.size());
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = count - 1; i > 0; --i) {
        std::swap(order[i], order[r.below(i + 1)]);
    }
    const bool toc_first = r.below(2) == 0;
    Case c;
    c.file = header(0, static_cast<std::uint32_t>(8 * count));
    c.toc_at = toc_first ? 16 : 0;
    c.blocks_start = toc_first ? 16 + 8 * count : 16;
    std::size_t at = c.blocks_start;
    c.block_at.resize(count);
    std::vector<Entry> entries(count);
    for (const std::size_t i : order) {
        const Bytes& packed = pool[picks[i]].packed;
        c.block_at[i] = static_cast<std::uint32_t>(at);
        entries[i] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(packed.size())};
        put(c.file, at, packed);
        at += packed.size();
    }
    if (!toc_first) {
        c.toc_at = at;
    }
    put(c.file, c.toc_at, toc(entries));
    put_le32(c.file, 8, static_cast<std::uint32_t>(c.toc_at));
    for (const std::size_t p : picks) {
        c.expected.insert(c.expected.end(), pool[p].plain.begin(), pool[p].plain.end());
    }
    return c;
}

// One damage of a single kind (truncated .. toc_damaged).
void damage_one(Case& c, int kind, Random& r) {
    const std::size_t count = c.block_at.size();
    const std::size_t j = r.below(count);
    const std::size_t entry_at = c.toc_at + 8 * j;
    switch (kind) {
        case valid:
            break;
        case truncated:
            c.file.resize(16 + r.below(c.file.size() - 16));
            break;
        case bits_flipped:
            for (std::size_t n = 1 + r.below(4); n > 0; --n) {
                const std::size_t at = c.blocks_start + r.below(c.file.size() - 8 * count - 16);
                c.file[at] = static_cast<std::uint8_t>(c.file[at] ^ (1U << r.below(8)));
            }
            break;
        case bad_method: {
            std::uint8_t method = r.byte();
            while (method == LZPT_METHOD_STORED || method == LZPT_METHOD_LZ) {
                method = r.byte();
            }
            c.file[c.block_at[j]] = method;
            break;
        }
        case short_in_middle: {
            // A stored chunk of fewer than 65,536 bytes at the end of the file.
            const Bytes chunk = stored_chunk(noise(r.below(60000), r.next()));
            put_le32(c.file, entry_at, static_cast<std::uint32_t>(c.file.size()));
            put_le32(c.file, entry_at + 4, static_cast<std::uint32_t>(chunk.size()));
            c.file.insert(c.file.end(), chunk.begin(), chunk.end());
            break;
        }
        case past_the_end:
            put_le32(c.file, entry_at, static_cast<std::uint32_t>(c.file.size() - r.below(64)));
            break;
        case toc_damaged:
            put_le32(c.file, entry_at + 4 * r.below(2), r.next() >> r.below(32));
            break;
        default:
            break;
    }
}

// `mixed`: two single damages, each of a kind drawn from r. Like a single
// damage it first draws a block (unused here), then the two kinds, each
// before its damage.
void damage(Case& c, int kind, Random& r) {
    if (kind != mixed) {
        damage_one(c, kind, r);
        return;
    }
    static_cast<void>(r.below(c.block_at.size()));
    damage_one(c, 1 + static_cast<int>(r.below(DAMAGE_KINDS - 2)), r);
    damage_one(c, 1 + static_cast<int>(r.below(DAMAGE_KINDS - 2)), r);
}

class ParallelRestore : public testing::TestWithParam<int> {};

struct LibraryOutcome {
    lzpt_status status;
    lzpt_restore_result result;
    Bytes bytes;
};

LibraryOutcome restore_in_library(const Bytes& file, unsigned threads, bool positional) {
    lzpt_source* source = nullptr;
    EXPECT_EQ(lzpt_source_from_memory(file.data(), file.size(), &source), LZPT_STATUS_OK);
    MemoryOutput out;
    const lzpt_output output = output_to(out, positional);
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.threads = threads;
    LibraryOutcome o{};
    o.result.size = sizeof o.result;
    o.status = lzpt_restore(source, &output, &options, &o.result);
    lzpt_source_free(source);
    o.bytes = std::move(out.bytes);
    return o;
}

TEST_P(ParallelRestore, LibraryCallEqualsTheSequentialOne) {
    const int kind = GetParam();
    int failures = 0;
    for (int n = 0; n < CASES_PER_KIND; ++n) {
        Random r(static_cast<std::uint32_t>(kind * 1000 + n));
        Case c = make_container(r);
        damage(c, kind, r);
        const LibraryOutcome sequential = restore_in_library(c.file, 1, false);
        if (kind == valid) {
            ASSERT_EQ(sequential.status, LZPT_STATUS_OK);
            ASSERT_TRUE(sequential.bytes == c.expected);
        }
        failures += sequential.status != LZPT_STATUS_OK ? 1 : 0;
        EXPECT_EQ(sequential.result.restored, sequential.bytes.size());
        for (const unsigned threads : {1U, 2U, 4U}) {
            for (const bool positional : {false, true}) {
                const LibraryOutcome o = restore_in_library(c.file, threads, positional);
                SCOPED_TRACE("case " + std::to_string(n) + ", " + std::to_string(threads) + " threads" +
                             (positional ? ", positional" : ""));
                EXPECT_EQ(o.status, sequential.status);
                EXPECT_EQ(o.result.failure.status, sequential.result.failure.status);
                EXPECT_EQ(o.result.failure.place, sequential.result.failure.place);
                EXPECT_EQ(o.result.failure.block, sequential.result.failure.block);
                EXPECT_EQ(o.result.failure.method, sequential.result.failure.method);
                EXPECT_EQ(o.result.restored, sequential.result.restored);
                EXPECT_TRUE(o.bytes == sequential.bytes);
            }
        }
    }
    if (kind != valid) {
        EXPECT_GT(failures, 0);
    }
}

TEST_P(ParallelRestore, EqualsTheSequentialRestore) {
    const int kind = GetParam();
    const ScratchDir dir;
    const fs::path in = dir / "in.lzpt";
    const fs::path out = dir / "out.bin";
    int failures = 0;
    for (int n = 0; n < CASES_PER_KIND; ++n) {
        Random r(static_cast<std::uint32_t>(kind * 1000 + n));
        Case c = make_container(r);
        damage(c, kind, r);
        write_file(in, c.file);

        const Outcome sequential = restore_with("1", in, out);
        if (kind == valid) {
            ASSERT_EQ(sequential.result.status, 0) << sequential.result.err;
            ASSERT_EQ(sequential.output, c.expected);
        }
        failures += sequential.result.status != 0 ? 1 : 0;
        for (const char* threads : {"2", "4"}) {
            const Outcome parallel = restore_with(threads, in, out);
            SCOPED_TRACE("case " + std::to_string(n) + ", LZPT_THREADS=" + threads);
            EXPECT_EQ(parallel.result.status, sequential.result.status);
            EXPECT_EQ(parallel.result.out, sequential.result.out);
            EXPECT_EQ(parallel.result.err, sequential.result.err);
            EXPECT_EQ(parallel.output, sequential.output);
        }
    }
    set_env("LZPT_THREADS", "");
    // The damage made containers fail: the restores compared were not all alike.
    if (kind != valid) {
        EXPECT_GT(failures, 0);
    }
}

Outcome lzpt_restore_with(const char* threads, bool salvage, const fs::path& in, const fs::path& out) {
    std::error_code ec;
    fs::remove(out, ec);
    std::vector<std::string> args = {"-d", "-f", threads, "-o", out.string(), in.string()};
    if (salvage) {
        args.insert(args.begin() + 1, "--salvage");
    }
    Outcome o;
    o.result = run_tool(LZPT, args);
    if (fs::exists(out)) {
        o.output = read_file(out);
    }
    return o;
}

// Under wine and ThreadSanitizer, where a run costs most, every fifth
// container (three or five of each kind, with and without --salvage): the
// engine's threads are the library's, which the tests above run on every
// container.
#ifdef _WIN32
constexpr int CASE_STEP = 5;
#else
constexpr int CASE_STEP = UNDER_THREAD_SANITIZER ? 5 : 1;
#endif

// These containers have no trailer: lzpt restores them as whole blocks,
// every other one with --salvage, zeros in place of each damaged block.
TEST_P(ParallelRestore, LzptEqualsItsSequentialRestore) {
    const int kind = GetParam();
    const ScratchDir dir;
    const fs::path in = dir / "in.lzpt";
    const fs::path out = dir / "out.bin";
    int failures = 0;
    for (int n = 0; n < CASES_PER_KIND; n += CASE_STEP) {
        Random r(static_cast<std::uint32_t>(kind * 1000 + n));
        Case c = make_container(r);
        damage(c, kind, r);
        write_file(in, c.file);
        const bool salvage = n % 2 == 1;
        const Outcome sequential = lzpt_restore_with("-T1", salvage, in, out);
        if (kind == valid) {
            ASSERT_EQ(sequential.result.status, 0) << sequential.result.err;
            ASSERT_EQ(sequential.output, c.expected);
        }
        failures += sequential.result.status != 0 ? 1 : 0;
        for (const char* threads : {"-T2", "-T4"}) {
            const Outcome parallel = lzpt_restore_with(threads, salvage, in, out);
            SCOPED_TRACE("case " + std::to_string(n) + ", " + threads + (salvage ? ", --salvage" : ""));
            EXPECT_EQ(parallel.result.status, sequential.result.status);
            EXPECT_EQ(parallel.result.out, sequential.result.out);
            EXPECT_EQ(parallel.result.err, sequential.result.err);
            EXPECT_EQ(parallel.output, sequential.output);
        }
    }
    if (kind != valid) {
        EXPECT_GT(failures, 0);
    }
}

std::string damage_name(const testing::TestParamInfo<int>& info) {
    static const char* const names[DAMAGE_KINDS] = {"Valid",         "Truncated",  "BitsFlipped", "BadMethod",
                                                    "ShortInMiddle", "PastTheEnd", "TocDamaged",  "Mixed"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Damage, ParallelRestore, testing::Range(0, DAMAGE_KINDS), damage_name);

}  // namespace

namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

// A salvage of a container lzpt wrote finds blocks whose TOC entries are
// lost, mends a damaged header and keeps a damaged trailer's size on the
// calling thread, in table order: lzpt -d --salvage gives the same output
// and the same lines on 2, 4 and 7 threads as on one. Runs of lost entries
// cross the 16-block runs of the writes; a damaged block inside one breaks
// the walk.
TEST(ParallelSalvage, LzptEqualsItsSequentialSalvage) {
    const ScratchDir dir;
    const fs::path plain = dir / "in";
    const fs::path in = dir / "in.lzpt";
    const fs::path out = dir / "out.bin";
    Bytes input = text_like(40 * 65536 + 999, 3);
    const Bytes tail = noise(std::size_t{12} * 65536, 4);
    input.insert(input.end(), tail.begin(), tail.end());
    write_file(plain, input);
    ASSERT_EQ(run_tool(LZPT, {"-k", "-f", utf8(plain)}).status, 0);
    const Bytes packed = read_file(in);
    const std::size_t toc = le32(packed, 8);
    const std::size_t trailer = toc + le32(packed, 12);
    const auto zero = [](Bytes& c, std::size_t from, std::size_t size) {
        std::fill_n(c.begin() + static_cast<std::ptrdiff_t>(from), size, std::uint8_t{0});
    };
    const struct {
        const char* name;
        void (*apply)(Bytes& c, std::size_t toc, std::size_t trailer, decltype(zero)& zero);
    } damages[] = {
        {"entries 5 to 44 lost", [](Bytes& c, std::size_t t, std::size_t, decltype(zero)& z) { z(c, t + 40, 320); }},
        {"entries 5 to 44 lost, block 20 damaged",
         [](Bytes& c, std::size_t t, std::size_t, decltype(zero)& z) {
             c[le32(c, t + 160) + 30] ^= 0x01;
             z(c, t + 40, 320);
         }},
        {"header and block 30",
         [](Bytes& c, std::size_t t, std::size_t, decltype(zero)& z) {
             c[le32(c, t + 240) + 30] ^= 0x01;
             z(c, 0, 16);
         }},
        {"checksums of blocks 2 to 9 and entries 6 and 7",
         [](Bytes& c, std::size_t t, std::size_t tr, decltype(zero)& z) {
             z(c, tr + 32 + 16, 64);
             z(c, t + 48, 16);
         }},
        {"trailer head and entries 47 to 51",
         [](Bytes& c, std::size_t t, std::size_t tr, decltype(zero)& z) {
             z(c, tr, 32);
             z(c, t + std::size_t{47} * 8, 40);
         }},
    };
    for (const auto& d : damages) {
        Bytes c = packed;
        d.apply(c, toc, trailer, zero);
        write_file(in, c);
        const Outcome sequential = lzpt_restore_with("-T1", true, in, out);
        EXPECT_EQ(sequential.result.status, 1) << d.name;
        for (const char* threads : {"-T2", "-T4", "-T7"}) {
            const Outcome parallel = lzpt_restore_with(threads, true, in, out);
            SCOPED_TRACE(std::string(d.name) + ", " + threads);
            EXPECT_EQ(parallel.result.status, sequential.result.status);
            EXPECT_EQ(parallel.result.err, sequential.result.err);
            EXPECT_TRUE(parallel.output == sequential.output);
        }
    }
}
