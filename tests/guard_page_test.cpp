// Reads and writes that stray outside their buffers fault here even without a
// sanitizer: compressed bytes end flush against an inaccessible page, and the
// chunk decoder's output buffer has one on each side.
#include "lzpt_codec.h"
#include "support/container_builder.h"
#include "support/lz_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace lzpt;

using namespace lzpt_test;

namespace {

// Accessible pages with an inaccessible page before and after them.
class GuardedPages {
public:
    explicit GuardedPages(std::size_t size) {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
        usable_ = (size + page_ - 1) / page_ * page_;
        total_ = usable_ + 2 * page_;
#ifdef _WIN32
        void* p = VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old = 0;
        if (p != nullptr &&
            (VirtualProtect(p, page_, PAGE_NOACCESS, &old) == 0 ||
             VirtualProtect(static_cast<char*>(p) + page_ + usable_, page_, PAGE_NOACCESS, &old) == 0)) {
            VirtualFree(p, 0, MEM_RELEASE);
            p = nullptr;
        }
#else
        void* p = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            p = nullptr;
        } else if (mprotect(static_cast<char*>(p) + page_, usable_, PROT_READ | PROT_WRITE) != 0) {
            munmap(p, total_);
            p = nullptr;
        }
#endif
        base_ = static_cast<std::uint8_t*>(p);
    }
    ~GuardedPages() {
        if (base_ == nullptr) {
            return;
        }
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, total_);
#endif
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool ok() const { return base_ != nullptr; }
    // The first accessible byte, right after the leading guard page.
    std::uint8_t* begin() const { return base_ + page_; }
    // The first inaccessible byte after the accessible pages.
    std::uint8_t* end() const { return base_ + page_ + usable_; }

private:
    std::size_t page_ = 0;
    std::size_t usable_ = 0;
    std::size_t total_ = 0;
    std::uint8_t* base_ = nullptr;
};

// A complete block of two stored chunks.
Bytes stored() { return stored_block(block_content(1)); }

// A stored chunk of 4,096 bytes, then an LZ chunk of 64-byte matches reaching back into it.
Bytes mixed() { return concat({stored_chunk(noise(4096, 2)), lz_chunk(std::vector<LzItem>(960, match(15, 4095)))}); }

// Every length code, literals between, several groups, then a run to fill the block.
Bytes lz_varied() {
    std::vector<LzItem> items = {lit('a'), lit('b'), lit('c')};
    std::int32_t produced = 3;
    for (std::uint8_t code = 0; code < 16; ++code) {
        items.push_back(match(code, 3));
        items.push_back(lit(static_cast<std::uint8_t>('d' + code)));
        produced += (code < 14 ? code + 3 : code == 14 ? 32 : 64) + 1;
    }
    for (; produced + 64 <= LZPT_BLOCK_SIZE; produced += 64) {
        items.push_back(match(15, 1));
    }
    for (; produced < LZPT_BLOCK_SIZE; ++produced) {
        items.push_back(lit(static_cast<std::uint8_t>(produced)));
    }
    return lz_chunk(items);
}

struct BlockCase {
    const char* name;
    Bytes compressed;
    bool complete;  // the whole input decodes to DECODE_OK
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// An LZ method byte followed by pseudo-random bytes: flags, literals and
// tokens of every kind, distances reaching before the buffer included.
Bytes lz_noise(std::uint32_t seed) { return concat({hex("F0"), noise(3000, seed)}); }

class EveryTruncation : public testing::TestWithParam<BlockCase> {};

// Decodes every prefix of the block from memory that ends where an
// inaccessible page begins: a read past the prefix faults at once.
TEST_P(EveryTruncation, ReadsNothingPastTheEnd) {
    const auto& c = GetParam();
    GuardedPages pages(c.compressed.size());
    ASSERT_TRUE(pages.ok());
    // The library reports failures on both console streams; 10^5 such lines
    // would drown the test's output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int last_status = -1;
    for (std::size_t length = 0; length <= c.compressed.size(); ++length) {
        std::uint8_t* const at = pages.end() - length;
        std::copy_n(c.compressed.begin(), length, at);
        std::uint8_t* output = nullptr;
        std::uint64_t produced = 0;
        last_status = decompress_block(at, static_cast<std::int32_t>(length), &output, &produced);
        std::free(output);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_status == DECODE_OK, c.complete);
}

// The complete blocks, then blocks that fail in different ways.
std::vector<BlockCase> block_cases() {
    return {
        {"Stored", stored(), true},
        {"LzRun", lz_run_block('r'), true},
        {"LzVaried", lz_varied(), true},
        {"Mixed", mixed(), true},
        {"LzWithoutEndMarker", lz_chunk(std::vector<LzItem>{lit(1), match(15, 1), match(15, 1)}, false), false},
        {"StoredClaimsMoreThanPresent", stored_chunk_claiming(200, Bytes(100, 7)), false},
        {"MatchBeforeTheBuffer", lz_chunk(std::vector<LzItem>{lit(1), match(15, 2)}), false},
        {"OverfullBlock", concat({lz_run_block('o'), lz_run_block('p')}), false},
        {"LzNoise1", lz_noise(1), false},
        {"LzNoise2", lz_noise(2), false},
        {"LzNoise3", lz_noise(3), false},
    };
}

INSTANTIATE_TEST_SUITE_P(Blocks, EveryTruncation, testing::ValuesIn(block_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

struct ChunkCase {
    const char* name;
    Bytes chunk;
    std::vector<std::int32_t> capacities;
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::int32_t> small_and_full() {
    std::vector<std::int32_t> caps;
    for (std::int32_t c = 0; c <= 80; ++c) {
        caps.push_back(c);
    }
    caps.push_back(LZPT_BLOCK_SIZE - 1);
    caps.push_back(LZPT_BLOCK_SIZE);
    return caps;
}

class ChunkOutput : public testing::TestWithParam<ChunkCase> {};

// The output buffer has an inaccessible page on each side, and the chunk
// writes at the capacity's distance from its end: a write past the capacity,
// or a match reading before the buffer's start, faults at once.
TEST_P(ChunkOutput, StaysInsideTheBuffer) {
    const auto& c = GetParam();
    GuardedPages output(LZPT_BLOCK_SIZE);
    GuardedPages input(c.chunk.size());
    ASSERT_TRUE(output.ok() && input.ok());
    ASSERT_EQ(output.end() - output.begin(), LZPT_BLOCK_SIZE) << "the page size must divide the block size";
    std::uint8_t* const chunk = input.end() - c.chunk.size();
    std::copy(c.chunk.begin(), c.chunk.end(), chunk);
    for (const std::int32_t capacity : c.capacities) {
        const std::uint8_t* end = nullptr;
        const std::int32_t r = decode_chunk(chunk, static_cast<std::int32_t>(c.chunk.size()), output.end() - capacity,
                                            capacity, &end);
        EXPECT_LE(r, capacity) << "capacity " << capacity;
    }
}

std::vector<ChunkCase> chunk_cases() {
    return {
        {"StoredCutToCapacity", stored_chunk(noise(100, 4)), small_and_full()},
        {"LzRun", lz_run_block('r'), small_and_full()},
        {"LzVaried", lz_varied(), small_and_full()},
        // Distance 4,095 with a window of 4,094, 4,095 or 4,096 bytes.
        {"FarMatch",
         lz_chunk(std::vector<LzItem>{match(15, 4095), match(15, 4095)}),
         {LZPT_BLOCK_SIZE - 4094, LZPT_BLOCK_SIZE - 4095, LZPT_BLOCK_SIZE - 4096}},
        {"MatchWithEmptyWindow", lz_chunk(std::vector<LzItem>{match(0, 1)}), {LZPT_BLOCK_SIZE}},
        {"LzNoise", lz_noise(5), small_and_full()},
    };
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkOutput, testing::ValuesIn(chunk_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
