// The restore engine through the library's public calls (lzpt_restore):
// every kind of source and of output, on 1, 2 and 4 threads, gives the same
// bytes, result and progress; the trailer's checks and the cut at the
// original size; salvage; refused writes; memory bounded whatever the header
// claims.
#include "file_access.h"
#include "lzpt.h"
#include "lzpt_trailer.h"
#include "positional_io.h"
#include "processors.h"
#include "support/container_builder.h"
#include "support/memory_output.h"
#include "support/run_tool.h"
#include "support/sanitizer.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Where block `index` of a container starts.
std::size_t block_at(const Bytes& c, std::uint32_t index) { return le32_at(c, le32_at(c, 8) + 8 * index); }

// `original` packed as lzpt writes it: lzpt_pack's header, blocks and TOC,
// the mark in the header, the trailer and the footer. A `whole` checksum
// other than 0 stands in the trailer in place of the original's.
Bytes with_trailer(const Bytes& original, std::uint64_t whole = 0) {
    Bytes c(lzpt_pack_bound(original.size()));
    std::size_t size = 0;
    EXPECT_EQ(lzpt_pack(original.data(), original.size(), 1, c.data(), c.size(), &size), LZPT_STATUS_OK);
    c.resize(size);
    std::memcpy(c.data() + 4, CONTAINER_MARK, 4);
    const auto blocks = static_cast<std::uint32_t>((original.size() + BLOCK - 1) / BLOCK);
    std::vector<std::uint64_t> sums;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        Bytes block(BLOCK, 0);
        std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(i * BLOCK),
                    std::min(BLOCK, original.size() - i * BLOCK), block.begin());
        sums.push_back(checksum_of(block.data(), BLOCK));
    }
    const std::uint64_t trailer_at = c.size();
    Bytes trailer(trailer_size_for(blocks));
    trailer_write(trailer.data(), original.size(), whole != 0 ? whole : checksum_of(original.data(), original.size()),
                  sums.data(), blocks);
    c.insert(c.end(), trailer.begin(), trailer.end());
    Bytes footer(FOOTER_SIZE);
    footer_write(footer.data(), trailer_at, c.size() + FOOTER_SIZE);
    c.insert(c.end(), footer.begin(), footer.end());
    return c;
}

// 20 blocks and 1,000 bytes of noise: stored chunks, where a flipped byte
// decodes and only the checksum tells.
const Bytes& original() {
    static const Bytes bytes = noise(20 * BLOCK + 1000, 7);
    return bytes;
}
Bytes first_blocks(std::size_t n) {
    return Bytes(original().begin(), original().begin() + static_cast<std::ptrdiff_t>(n * BLOCK));
}

const Bytes& packed() {
    static const Bytes bytes = with_trailer(original());
    return bytes;
}

Bytes flipped(Bytes c, std::uint32_t block) {
    c[block_at(c, block) + 1000] ^= 0x10;
    return c;
}

Bytes blocks_of(std::uint32_t count) {
    Bytes all;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Bytes b = block_content(i);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// `count` stored blocks; `odd` (when below count) replaced by `block`.
Bytes plain_container(std::uint32_t count, std::uint32_t odd = UINT32_MAX, const Bytes& block = {}) {
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < count; ++i) {
        blocks.push_back(i == odd ? block : stored_block(block_content(i)));
    }
    return container(blocks);
}

// 65,535 stored bytes of 'a', one LZ 'a', then match tokens that find the
// block full, about `size` bytes in all: a block that restores, read in
// bounded pieces.
Bytes long_block(std::size_t size) {
    Bytes block = stored_chunk(Bytes(BLOCK - 1, 0x61));
    const Bytes first_group = hex("F0 FE 61 10 01 10 01 10 01 10 01 10 01 10 01 10 01");
    block.insert(block.end(), first_group.begin(), first_group.end());
    const Bytes full_group = hex("FF 10 01 10 01 10 01 10 01 10 01 10 01 10 01 10 01");
    while (block.size() < size) {
        block.insert(block.end(), full_group.begin(), full_group.end());
    }
    const Bytes end = hex("01 00 00");
    block.insert(block.end(), end.begin(), end.end());
    return block;
}

enum class From { memory, path, fd, read_at, stream };
const char* name_of(From f) {
    static const char* const names[] = {"memory", "path", "fd", "read_at", "stream"};
    return names[static_cast<int>(f)];
}

std::int64_t read_bytes_at(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    const auto* b = static_cast<const Bytes*>(context);
    if (offset >= b->size()) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(size, b->size() - static_cast<std::size_t>(offset));
    std::memcpy(dst, b->data() + offset, n);
    return static_cast<std::int64_t>(n);
}

struct Stream {
    const Bytes* bytes;
    std::size_t at = 0;
};
std::int64_t read_stream(void* context, std::uint8_t* dst, std::size_t size) {
    auto* s = static_cast<Stream*>(context);
    const std::size_t n = std::min({size, s->bytes->size() - s->at, std::size_t{999}});  // odd pieces
    std::memcpy(dst, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<std::int64_t>(n);
}

// All a restore shows: status, result, progress and the output's bytes.
struct Outcome {
    std::string record;  // status, failure, restored, damaged blocks, every progress call
    Bytes bytes;
};

void note_progress(void* context, std::uint32_t block, std::uint64_t done, const lzpt_failure* failure) {
    auto* text = static_cast<std::ostringstream*>(context);
    *text << " [" << block << " " << done;
    if (failure != nullptr) {
        *text << " damaged " << failure->status << " at " << failure->place;
    }
    *text << "]";
}

struct Setting {
    From from = From::memory;
    bool positional = false;
    unsigned threads = 1;
    int salvage = 0;
    std::uint64_t refuse_from = UINT64_MAX;
    bool counted = false;   // the output tells how much of a refused write it took
    bool take_all = false;  // and takes every byte of it
    std::uint64_t window_offset = 0;
    std::uint64_t window_length = 0;
    // Into a file through the library's descriptor output, which every
    // thread of the restore may write in turn.
    bool to_fd = false;
};

Outcome restore(const Bytes& c, const Setting& s) {
    const ScratchDir dir;
    const fs::path path = dir / "c.lzpt";
    if (s.from == From::path || s.from == From::fd) {
        write_file(path, c);
    }
    lzpt_source* source = nullptr;
    int fd = -1;
    Stream stream{&c};
    switch (s.from) {
        case From::memory:
            EXPECT_EQ(lzpt_source_from_memory(c.data(), c.size(), &source), LZPT_STATUS_OK);
            break;
        case From::path:
            EXPECT_EQ(lzpt_source_open(utf8(path).c_str(), &source), LZPT_STATUS_OK);
            break;
        case From::fd:
            fd = open_for_reading(utf8(path).c_str());
            EXPECT_EQ(lzpt_source_from_fd(fd, &source), LZPT_STATUS_OK);
            break;
        case From::read_at:
            EXPECT_EQ(lzpt_source_from_read_at(read_bytes_at, c.size(), const_cast<Bytes*>(&c), &source),
                      LZPT_STATUS_OK);
            break;
        case From::stream:
            EXPECT_EQ(lzpt_source_from_stream(read_stream, &stream, &source), LZPT_STATUS_OK);
            break;
    }
    MemoryOutput out;
    out.refuse_from = s.refuse_from;
    out.take_all = s.take_all;
    lzpt_output output = output_to(out, s.positional);
    if (s.counted) {
        output.write_counted = write_taking;
    }
    std::FILE* file = nullptr;
    if (s.to_fd) {
        file = open_output_file(utf8(dir / "out").c_str(), true, 0600);
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(lzpt_output_to_fd(stream_fd(file), &output), LZPT_STATUS_OK);
    }
    std::ostringstream text;
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.threads = s.threads;
    options.salvage = s.salvage;
    options.progress = note_progress;
    options.progress_context = &text;
    options.window_offset = s.window_offset;
    options.window_length = s.window_length;
    lzpt_restore_result result{};
    result.size = sizeof result;
    const lzpt_status status = lzpt_restore(source, &output, &options, &result);
    lzpt_source_free(source);
    if (fd >= 0) {
        close_fd(fd);
    }
    if (file != nullptr) {
        std::fclose(file);
        out.bytes = read_file(dir / "out");
    }
    // Only the calling thread writes, and only in order.
    EXPECT_EQ(out.positional_calls, 0U);
    std::ostringstream record;
    record << "status " << status << " failure " << result.failure.status << " at " << result.failure.place << " block "
           << result.failure.block << " method " << int{result.failure.method} << " restored " << result.restored
           << " damaged " << result.damaged_blocks << " progress" << text.str();
    return {record.str(), out.bytes};
}

std::string head_of(const std::string& record) { return record.substr(0, record.find(" progress")); }

struct Case {
    const char* name;
    Bytes (*container)();
    const char* result;  // the record up to the progress calls
    Bytes (*bytes)();
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RestoreEverywhere : public testing::TestWithParam<Case> {};

// The outcome of one thread from memory into an in-order output, as
// expected; then every other source, output and thread count gives it too.
TEST_P(RestoreEverywhere, SameOutcomeForEverySourceOutputAndThreadCount) {
    const Case& c = GetParam();
    const Bytes file = c.container();
    const Outcome reference = restore(file, Setting{});
    EXPECT_EQ(head_of(reference.record), c.result);
    EXPECT_EQ(reference.bytes, c.bytes());
    for (const From from : {From::memory, From::path, From::fd, From::read_at, From::stream}) {
        for (const bool positional : {false, true}) {
            for (const unsigned threads : {1U, 2U, 4U}) {
                Setting s;
                s.from = from;
                s.positional = positional;
                s.threads = threads;
                const Outcome o = restore(file, s);
                SCOPED_TRACE(std::string(name_of(from)) + (positional ? " positional " : " in order ") +
                             std::to_string(threads) + " threads");
                EXPECT_EQ(o.record, reference.record);
                EXPECT_TRUE(o.bytes == reference.bytes);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreEverywhere,
    testing::Values(
        Case{"NoTrailerWholeBlocks", [] { return plain_container(6); },
             "status 0 failure 0 at 0 block 0 method 0 restored 393216 damaged 0", [] { return blocks_of(6); }},
        Case{"TrailerEndsAtTheOriginalSize", [] { return packed(); },
             "status 0 failure 0 at 0 block 0 method 0 restored 1311720 damaged 0", [] { return original(); }},
        Case{"FlippedBlockFailsItsChecksum", [] { return flipped(packed(), 13); },
             "status 14 failure 14 at 4 block 13 method 0 restored 851968 damaged 0", [] { return first_blocks(13); }},
        Case{"WholeChecksumDiffers", [] { return with_trailer(original(), 12345); },
             "status 14 failure 14 at 6 block 21 method 0 restored 1311720 damaged 0", [] { return original(); }},
        Case{"ShortBlock", [] { return plain_container(9, 5, stored_chunk(Bytes(100, 1))); },
             "status 7 failure 7 at 4 block 5 method 0 restored 327680 damaged 0", [] { return blocks_of(5); }},
        Case{"UnknownMethod", [] { return plain_container(9, 3, hex("AB 00 00 00")); },
             "status 6 failure 6 at 4 block 3 method 171 restored 196608 damaged 0", [] { return blocks_of(3); }},
        Case{"LastBlockPastTheEnd",
             [] {
                 Bytes c = plain_container(7);
                 put_le32(c, 16 + 6 * 8, static_cast<std::uint32_t>(c.size()));
                 return c;
             },
             "status 4 failure 4 at 4 block 6 method 0 restored 393216 damaged 0", [] { return blocks_of(6); }},
        Case{"LongBlockAmongOthers", [] { return plain_container(5, 2, long_block(std::size_t{1} << 20)); },
             "status 0 failure 0 at 0 block 0 method 0 restored 327680 damaged 0",
             [] {
                 Bytes b = blocks_of(5);
                 std::fill_n(b.begin() + 2 * static_cast<std::ptrdiff_t>(BLOCK), BLOCK, 0x61);
                 return b;
             }},
        Case{"NotAContainer", [] { return text_bytes("hello, world"); },
             "status 2 failure 2 at 1 block 0 method 0 restored 0 damaged 0", [] { return Bytes{}; }},
        Case{"DamagedTrailer",
             [] {
                 Bytes c = packed();
                 c[le32_at(c, 8) + le32_at(c, 12) + 40] ^= 1;  // a block checksum
                 return c;
             },
             "status 13 failure 13 at 2 block 0 method 0 restored 0 damaged 0", [] { return Bytes{}; }}),
    [](const auto& test) { return std::string(test.param.name); });

// With salvage, a block that fails its checksum and one that does not decode
// restore as zero bytes, each named to the progress callback in its place,
// and the restore goes on: the same for every output and thread count.
TEST(RestoreSalvage, DamagedBlocksBecomeZerosAndTheRestoreGoesOn) {
    Bytes c = flipped(packed(), 3);
    c[block_at(c, 9)] = 0xAB;
    Bytes expected = original();
    std::fill_n(expected.begin() + 3 * static_cast<std::ptrdiff_t>(BLOCK), BLOCK, 0);
    std::fill_n(expected.begin() + 9 * static_cast<std::ptrdiff_t>(BLOCK), BLOCK, 0);
    Setting s;
    s.salvage = 1;
    const Outcome reference = restore(c, s);
    EXPECT_EQ(head_of(reference.record), "status 0 failure 0 at 0 block 0 method 0 restored 1311720 damaged 2");
    EXPECT_NE(reference.record.find("[3 262144 damaged 14 at 4]"), std::string::npos) << reference.record;
    EXPECT_NE(reference.record.find("[9 655360 damaged 6 at 4]"), std::string::npos) << reference.record;
    EXPECT_NE(reference.record.find("[20 1311720]"), std::string::npos) << reference.record;
    EXPECT_TRUE(reference.bytes == expected);
    for (const bool positional : {false, true}) {
        for (const unsigned threads : {1U, 2U, 4U}) {
            s.positional = positional;
            s.threads = threads;
            const Outcome o = restore(c, s);
            EXPECT_EQ(o.record, reference.record) << positional << " " << threads;
            EXPECT_TRUE(o.bytes == expected) << positional << " " << threads;
        }
    }
}

// An output that refuses block 20 (and everything after): every thread
// count names block 16, the first of the refused write (blocks go out 16 a
// call from a multiple of 16), and leaves blocks 0 to 15 in the output.
TEST(RestoreOutput, RefusedWriteNamesItsBlock) {
    const Bytes c = plain_container(40);
    for (const bool positional : {false, true}) {
        for (const unsigned threads : {1U, 2U, 4U, 9U}) {
            Setting s;
            s.positional = positional;
            s.threads = threads;
            s.refuse_from = 20 * BLOCK + 1;
            const Outcome o = restore(c, s);
            EXPECT_EQ(head_of(o.record), "status 10 failure 10 at 5 block 16 method 0 restored " +
                                             std::to_string(16 * BLOCK) + " damaged 0")
                << positional << " " << threads;
            EXPECT_TRUE(o.bytes == blocks_of(16)) << positional << " " << threads;
        }
    }
}

// An output that tells how much of a refused write it took: the failure
// names the first block it did not take whole, for every thread count, and
// the blocks before it have reached the output (restored, their progress
// calls made). One that took every byte and refused names the call's last
// block.
TEST(RestoreOutput, CountedRefusalNamesTheBlockNotTakenWhole) {
    const Bytes c = plain_container(40);
    const struct {
        std::uint64_t refuse_from;
        bool take_all;
        std::uint32_t block;
    } rows[] = {
        {20 * BLOCK + 1, false, 20},  // within block 20
        {20 * BLOCK, false, 20},      // at its first byte
        {0, false, 0},                // nothing taken
        {39 * BLOCK + 100, false, 39},
        {20 * BLOCK, true, 31},  // the call of blocks 16 to 31, taken whole and refused
    };
    for (const auto& row : rows) {
        for (const unsigned threads : {1U, 2U, 4U, 9U}) {
            SCOPED_TRACE(testing::Message() << "from " << row.refuse_from << " threads " << threads);
            Setting s;
            s.threads = threads;
            s.refuse_from = row.refuse_from;
            s.counted = true;
            s.take_all = row.take_all;
            const Outcome o = restore(c, s);
            EXPECT_EQ(head_of(o.record), "status 10 failure 10 at 5 block " + std::to_string(row.block) +
                                             " method 0 restored " + std::to_string(row.block * BLOCK) + " damaged 0");
            std::string calls;
            for (std::uint32_t k = 0; k < row.block; ++k) {
                calls += " [" + std::to_string(k) + " " + std::to_string((k + 1) * BLOCK) + "]";
            }
            EXPECT_EQ(o.record.substr(o.record.find(" progress") + 9), calls);
            const Bytes before = blocks_of(row.block);
            EXPECT_TRUE(o.bytes.size() >= before.size() && std::equal(before.begin(), before.end(), o.bytes.begin()));
        }
    }
    // A window from inside block 3: the output's first bytes are that
    // block's last 64,536, so 2 blocks less 500 bytes taken end inside block
    // 5, with blocks 3 and 4 whole.
    for (const unsigned threads : {1U, 2U, 4U}) {
        Setting s;
        s.threads = threads;
        s.counted = true;
        s.window_offset = 3 * BLOCK + 1000;
        s.refuse_from = 2 * BLOCK - 500;
        EXPECT_EQ(head_of(restore(c, s).record), "status 10 failure 10 at 5 block 5 method 0 restored " +
                                                     std::to_string(2 * BLOCK - 1000) + " damaged 0")
            << threads;
    }
}

// Each block's packed size reaches progress_packed, in place of progress:
// what its TOC entry says, and 0 for a damaged block of a salvage.
TEST(RestoreProgress, PackedSizeOfEveryBlock) {
    const Bytes c = plain_container(9, 5, stored_chunk(Bytes(100, 1)));
    const std::uint32_t toc = le32_at(c, 8);
    struct Calls {
        std::vector<std::uint32_t> packed;
        int plain_calls = 0;
    };
    for (const unsigned threads : {1U, 2U, 4U}) {
        SCOPED_TRACE(threads);
        Calls calls;
        lzpt_source* source = nullptr;
        ASSERT_EQ(lzpt_source_from_memory(c.data(), c.size(), &source), LZPT_STATUS_OK);
        MemoryOutput out;
        const lzpt_output output = output_to(out, false);
        lzpt_restore_options options{};
        lzpt_restore_options_init(&options);
        options.threads = threads;
        options.salvage = 1;
        options.progress_context = &calls;
        options.progress = [](void* context, std::uint32_t, std::uint64_t, const lzpt_failure*) {
            ++static_cast<Calls*>(context)->plain_calls;
        };
        options.progress_packed = [](void* context, std::uint32_t block, std::uint64_t done, std::uint32_t packed,
                                     const lzpt_failure* failure) {
            auto* seen = static_cast<Calls*>(context);
            EXPECT_EQ(block, seen->packed.size());
            EXPECT_EQ(done, (block + 1) * BLOCK);
            EXPECT_EQ(failure != nullptr, block == 5);
            seen->packed.push_back(packed);
        };
        EXPECT_EQ(lzpt_restore(source, &output, &options, nullptr), LZPT_STATUS_OK);
        lzpt_source_free(source);
        ASSERT_EQ(calls.packed.size(), 9U);
        EXPECT_EQ(calls.plain_calls, 0);
        for (std::uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(calls.packed[i], i == 5 ? 0 : le32_at(c, toc + 8 * i + 4)) << i;
        }
    }
}

// Into a file through lzpt_output_to_fd: positional with several threads,
// cut back to the blocks before a failing one, as one thread leaves it.
TEST(RestoreOutput, FileHoldsWhatOneThreadLeaves) {
    for (const auto& [file, expected] :
         {std::pair{packed(), original()},
          std::pair{plain_container(30, 17, stored_chunk(Bytes(10, 1))), blocks_of(17)}}) {
        for (const unsigned threads : {1U, 2U, 4U}) {
            const ScratchDir dir;
            std::FILE* f = std::fopen(utf8(dir / "out").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            lzpt_output output{};
            ASSERT_EQ(lzpt_output_to_fd(stream_fd(f), &output), LZPT_STATUS_OK);
            EXPECT_NE(output.write_at, nullptr);
            lzpt_source* source = nullptr;
            ASSERT_EQ(lzpt_source_from_memory(file.data(), file.size(), &source), LZPT_STATUS_OK);
            lzpt_restore_options options{};
            lzpt_restore_options_init(&options);
            options.threads = threads;
            lzpt_restore(source, &output, &options, nullptr);
            lzpt_source_free(source);
            std::fclose(f);
            EXPECT_TRUE(read_file(dir / "out") == expected) << threads;
        }
    }
}

#ifdef __linux__
// Restores `c` through lzpt_output_to_fd on `fd` with `threads` threads.
lzpt_status restore_to_fd(const Bytes& c, int fd, unsigned threads) {
    lzpt_output output{};
    EXPECT_EQ(lzpt_output_to_fd(fd, &output), LZPT_STATUS_OK);
    lzpt_source* source = nullptr;
    EXPECT_EQ(lzpt_source_from_memory(c.data(), c.size(), &source), LZPT_STATUS_OK);
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.threads = threads;
    const lzpt_status status = lzpt_restore(source, &output, &options, nullptr);
    lzpt_source_free(source);
    return status;
}

Bytes fd_contents(int fd) {
    Bytes bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// A descriptor is written from where it stands and left after what was
// written, for any thread count: a file opened for appending gets the
// blocks in order after what it held; two restores into one descriptor
// leave both, one after the other.
TEST(RestoreOutput, DescriptorGoesOnFromWhereItStands) {
    const Bytes a = plain_container(40);
    const Bytes& b = packed();
    Bytes both = blocks_of(40);
    both.insert(both.end(), original().begin(), original().end());
    for (const unsigned threads : {1U, 2U, 4U, 8U}) {
        SCOPED_TRACE(threads);
        const ScratchDir dir;
        const std::string path = utf8(dir / "out");
        write_file(dir / "out", text_bytes("head"));
        const int appended = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(appended, 0);
        EXPECT_EQ(restore_to_fd(a, appended, threads), LZPT_STATUS_OK);
        close(appended);
        EXPECT_TRUE(read_file(dir / "out") == concat({text_bytes("head"), blocks_of(40)}));

        const int fd = open(path.c_str(), O_RDWR | O_TRUNC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(restore_to_fd(a, fd, threads), LZPT_STATUS_OK);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(40 * BLOCK));
        EXPECT_EQ(restore_to_fd(b, fd, threads), LZPT_STATUS_OK);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(both.size()));
        EXPECT_TRUE(fd_contents(fd) == both);
        close(fd);
    }
}

// A file that may not grow past the middle of block 20 (as a full disk or a
// size limit): the descriptor output tells how much it took, and the failure
// names block 20 for any thread count, blocks 0 to 19 restored and reported
// with their packed sizes, the threads taking turns to write (with holes
// asked for too, which a file holding bytes past the position does not get).
TEST(RestoreOutput, DescriptorNamesTheBlockTheSystemRefused) {
    const Bytes c = plain_container(40);
    using Packed = std::vector<std::uint32_t>;
    const auto note_packed = [](void* context, std::uint32_t block, std::uint64_t, std::uint32_t packed,
                                const lzpt_failure*) {
        auto* seen = static_cast<Packed*>(context);
        EXPECT_EQ(block, seen->size());
        seen->push_back(packed);
    };
    for (const unsigned flags : {0U, unsigned{LZPT_OUTPUT_HOLES}}) {
        for (const unsigned threads : {1U, 2U, 8U}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " threads " << threads);
            const int fd = memfd_create("lzpt-limited", MFD_ALLOW_SEALING);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(20 * BLOCK + 1000)), 0);
            ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_GROW), 0);
            lzpt_output output{};
            ASSERT_EQ(lzpt_output_to_fd_ex(fd, flags, &output), LZPT_STATUS_OK);
            lzpt_source* source = nullptr;
            ASSERT_EQ(lzpt_source_from_memory(c.data(), c.size(), &source), LZPT_STATUS_OK);
            lzpt_restore_options options{};
            lzpt_restore_options_init(&options);
            options.threads = threads;
            Packed packed;
            options.progress_packed = note_packed;
            options.progress_context = &packed;
            lzpt_restore_result result{};
            result.size = sizeof result;
            EXPECT_EQ(lzpt_restore(source, &output, &options, &result), LZPT_STATUS_WRITE_ERROR);
            lzpt_source_free(source);
            EXPECT_EQ(result.failure.place, LZPT_AT_WRITE);
            EXPECT_EQ(result.failure.block, 20U);
            EXPECT_NE(result.failure.system_error, 0);
            EXPECT_EQ(result.restored, 20 * BLOCK);
            const std::uint32_t toc = le32_at(c, 8);
            Packed toc_sizes;
            for (std::uint32_t i = 0; i < 20; ++i) {
                toc_sizes.push_back(le32_at(c, toc + 8 * i + 4));
            }
            EXPECT_TRUE(packed == toc_sizes);
            close(fd);
        }
    }
}

// With LZPT_OUTPUT_HOLES, whole blocks of zeros become holes in an empty
// file, which holds the same bytes and ends where the restore did (a last
// block of zeros included), for any thread count. A file that holds bytes
// past the position gets every zero written over them; an unknown flag is
// refused.
TEST(RestoreOutput, HolesForBlocksOfZerosInAnEmptyFile) {
    const Bytes zeros(BLOCK, 0);
    std::vector<Bytes> blocks;
    Bytes expected;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const Bytes b = i == 3 || i == 17 ? block_content(i) : zeros;
        blocks.push_back(stored_block(b));
        expected.insert(expected.end(), b.begin(), b.end());
    }
    const Bytes c = container(blocks);
    lzpt_output refused{};
    EXPECT_EQ(lzpt_output_to_fd_ex(0, 4, &refused), LZPT_STATUS_BAD_ARGUMENT);
    for (const bool filled : {false, true}) {
        for (const unsigned threads : {1U, 2U, 4U}) {
            SCOPED_TRACE(testing::Message() << (filled ? "filled" : "empty") << " threads " << threads);
            const int fd = memfd_create("lzpt-holes", 0);
            ASSERT_GE(fd, 0);
            if (filled) {
                const Bytes old(expected.size() + 10, 0xEE);
                ASSERT_EQ(pwrite(fd, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
            }
            lzpt_output output{};
            ASSERT_EQ(lzpt_output_to_fd_ex(fd, LZPT_OUTPUT_HOLES, &output), LZPT_STATUS_OK);
            lzpt_source* source = nullptr;
            ASSERT_EQ(lzpt_source_from_memory(c.data(), c.size(), &source), LZPT_STATUS_OK);
            lzpt_restore_options options{};
            lzpt_restore_options_init(&options);
            options.threads = threads;
            EXPECT_EQ(lzpt_restore(source, &output, &options, nullptr), LZPT_STATUS_OK);
            lzpt_source_free(source);
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(expected.size()));
            Bytes got = fd_contents(fd);
            EXPECT_EQ(got.size(), expected.size() + (filled ? 10 : 0));
            got.resize(expected.size());
            EXPECT_TRUE(got == expected);
            struct stat st {};
            ASSERT_EQ(fstat(fd, &st), 0);
            if (!filled) {
                EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 8 * BLOCK) << "no holes";
            }
            close(fd);
        }
    }
}

// A file that cannot be cut back (sealed against shrinking) holds exactly
// the blocks before a failing one, for any thread count: nothing of the
// blocks after it was ever written.
TEST(RestoreOutput, SealedFileHoldsTheBlocksBeforeAFailingOne) {
    const Bytes c = plain_container(64, 5, stored_chunk(Bytes(100, 0)));
    for (const unsigned threads : {1U, 2U, 8U, 64U}) {
        SCOPED_TRACE(threads);
        const int fd = memfd_create("lzpt-sealed", MFD_ALLOW_SEALING);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
        EXPECT_EQ(restore_to_fd(c, fd, threads), LZPT_STATUS_SHORT_BLOCK);
        EXPECT_TRUE(fd_contents(fd) == blocks_of(5));
        close(fd);
    }
}
#endif

// The default number of threads: one per usable processor. Every thread
// that decodes reads its blocks from the source, which notes who reads.
struct ReadersSeen {
    const Bytes* bytes = nullptr;
    std::mutex lock;
    std::set<std::thread::id> threads;
};
std::int64_t read_noting_reader(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    auto* seen = static_cast<ReadersSeen*>(context);
    {
        const std::lock_guard<std::mutex> held(seen->lock);
        seen->threads.insert(std::this_thread::get_id());
    }
    return read_bytes_at(const_cast<Bytes*>(seen->bytes), offset, dst, size);
}

TEST(RestoreThreads, DefaultIsOnePerUsableProcessor) {
    const Bytes& c = packed();
    for (const bool positional : {true, false}) {
        SCOPED_TRACE(positional ? "at positions" : "in order");
        ReadersSeen seen;
        seen.bytes = &c;
        lzpt_source* source = nullptr;
        ASSERT_EQ(lzpt_source_from_read_at(read_noting_reader, c.size(), &seen, &source), LZPT_STATUS_OK);
        MemoryOutput out;
        const lzpt_output output = output_to(out, positional);
        lzpt_restore_options options{};
        lzpt_restore_options_init(&options);
        EXPECT_EQ(options.threads, 0U);
        EXPECT_EQ(lzpt_restore(source, &output, &options, nullptr), LZPT_STATUS_OK);
        lzpt_source_free(source);
        EXPECT_TRUE(out.bytes == original());
        EXPECT_LE(seen.threads.size(), usable_processor_count());
    }
}

TEST(RestoreArguments, RefusedWithTheirStatus) {
    const Bytes c = plain_container(1);
    lzpt_source* source = nullptr;
    ASSERT_EQ(lzpt_source_from_memory(c.data(), c.size(), &source), LZPT_STATUS_OK);
    lzpt_output output{};
    output.size = sizeof output;
    lzpt_restore_result result{};
    result.size = sizeof result;
    EXPECT_EQ(lzpt_restore(source, &output, nullptr, &result), LZPT_STATUS_BAD_ARGUMENT) << "no write";
    EXPECT_EQ(result.failure.status, LZPT_STATUS_BAD_ARGUMENT);
    MemoryOutput out;
    output.context = &out;
    output.write = write_in_order;
    output.write_at = write_positioned;
    EXPECT_EQ(lzpt_restore(source, &output, nullptr, nullptr), LZPT_STATUS_BAD_ARGUMENT) << "write_at without resize";
    EXPECT_EQ(lzpt_restore(nullptr, &output, nullptr, nullptr), LZPT_STATUS_BAD_ARGUMENT);
    output.write_at = nullptr;
    EXPECT_EQ(lzpt_restore(source, &output, nullptr, nullptr), LZPT_STATUS_OK) << "default options";
    EXPECT_TRUE(out.bytes == block_content(0));
    lzpt_source_free(source);
}

#ifdef __linux__
// 8 MiB whose 64 TOC entries all name the same block of nearly 8 MiB (one
// that restores, its bytes read in bounded pieces): the restore's peak
// memory, measured in a process of its own, stays far below 32 MiB at 2 and
// at 64 threads.
TEST(RestoreMemory, HostileClaimsCostBoundedMemory) {
    if (UNDER_SANITIZER) {
        GTEST_SKIP() << "a sanitizer's shadow memory and quarantine count in the resident set";
    }
    const ScratchDir dir;
    const fs::path path = dir / "c.lzpt";
    const Bytes block = long_block((std::size_t{8} << 20) - 1024);
    const std::uint32_t at = 16 + 64 * 8;
    write_file(path, concat({header(16, 64 * 8),
                             toc(std::vector<Entry>(64, Entry{at, static_cast<std::uint32_t>(block.size())})), block}));
    for (const char* threads : {"2", "64"}) {
        const fs::path peak = dir / "peak";
        const ToolResult r = run_tool(RESTORE_PROBE_PATH, {utf8(path), threads},
                                      "/usr/bin/time -f %M -o '" + utf8(peak) + "' ");
        EXPECT_EQ(r.out, "0 0 0 4194304\n") << r.err;
        const Bytes text = read_file(peak);
        const long kib = std::atol(std::string(text.begin(), text.end()).c_str());
        std::printf("peak resident set at %s threads: %ld KiB\n", threads, kib);
        EXPECT_GT(kib, 0);
        EXPECT_LT(kib, 32 * 1024) << threads << " threads";
    }
}
#endif

}  // namespace

namespace {

// 24 blocks and a half that each pack to a few hundred bytes, so that the
// table of contents, the trailer and the footer are each larger than the
// sectors below.
const Bytes& small_blocks() {
    static const Bytes made = [] {
        Bytes b(24 * BLOCK + BLOCK / 2);
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<std::uint8_t>((i % 251) * 7 + i / BLOCK);
        }
        return b;
    }();
    return made;
}

bool overlaps(std::size_t at, std::size_t size, std::size_t from, std::size_t to) {
    return at < to && from < at + size;
}

}  // namespace

// A salvage's aim, wherever one bad sector lands: it costs the blocks whose
// compressed bytes it overlaps and no more (a lost TOC entry's block is found
// right after the block before, checked by its checksum; a damaged header is
// mended from the footer and trailer; a damaged trailer's size is kept by
// its whole checksum). The exception is the trailer's head, the only copy of
// the original size and of the whole checksum: without it the blocks
// restore whole (a walked one taken as it decodes, unchecked as they all
// are). Sectors of zeros and of noise at every
// 32 bytes of the header and from the table on, every 288 through the
// blocks, on one thread and on four.
TEST(RestoreSalvage, ABadSectorCostsOnlyTheBlocksItOverlaps) {
    const Bytes& original = small_blocks();
    const Bytes c = with_trailer(original);
    const std::size_t toc = le32_at(c, 8);
    const std::uint32_t blocks = le32_at(c, 12) / 8;
    const std::size_t trailer = toc + 8 * std::size_t{blocks};
    const std::size_t footer = c.size() - FOOTER_SIZE;
    constexpr std::size_t SECTOR = 64;
    ASSERT_GT(std::size_t{blocks} * 8, 2 * SECTOR);
    const Bytes noise_sector = noise(SECTOR, 5);
    for (std::size_t at = 0; at < c.size(); at += at >= 64 && at + 2 * SECTOR < toc ? 288 : 32) {
        for (const bool zeros : {true, false}) {
            Bytes damaged = c;
            for (std::size_t k = 0; k < SECTOR && at + k < c.size(); ++k) {
                damaged[at + k] = zeros ? 0 : noise_sector[k];
            }
            const bool head_hit = overlaps(at, SECTOR, trailer, trailer + TRAILER_HEAD_SIZE);
            const bool trailer_hit = overlaps(at, SECTOR, trailer, footer);
            std::vector<bool> hit(blocks);
            bool lost_any = false;
            for (std::uint32_t j = 0; j < blocks; ++j) {
                const std::size_t from = block_at(c, j);
                const std::size_t to = from + le32_at(c, toc + std::size_t{8} * j + 4);
                const bool data_hit = overlaps(at, SECTOR, from, to);
                hit[j] = data_hit;
                lost_any = lost_any || data_hit;
            }
            // With an intact trailer the size always holds; with a damaged
            // one, when its head does and every block restores.
            const bool exact = !trailer_hit || (!head_hit && !lost_any);
            lzpt_source* source = nullptr;
            ASSERT_EQ(lzpt_source_from_memory(damaged.data(), damaged.size(), &source), LZPT_STATUS_OK);
            MemoryOutput out;
            const lzpt_output output = output_to(out, false);
            lzpt_restore_options options{};
            lzpt_restore_options_init(&options);
            options.trailer = LZPT_TRAILER_SALVAGE;
            options.salvage = 1;
            options.threads = at % 64 == 0 ? 1 : 4;
            lzpt_restore_result result{};
            result.size = sizeof result;
            const lzpt_status status = lzpt_restore(source, &output, &options, &result);
            lzpt_source_free(source);
            SCOPED_TRACE(testing::Message() << "sector at " << at << (zeros ? " of zeros" : " of noise") << ", "
                                            << options.threads << " threads");
            ASSERT_EQ(status, LZPT_STATUS_OK);
            if (exact) {
                EXPECT_EQ(out.bytes.size(), original.size());
            } else {
                EXPECT_EQ(out.bytes.size(), std::size_t{blocks} * BLOCK);
            }
            ASSERT_GE(out.bytes.size(), original.size());
            for (std::uint32_t j = 0; j < blocks; ++j) {
                const std::size_t from = j * BLOCK;
                const std::size_t n = std::min(BLOCK, original.size() - from);
                const bool same = std::equal(original.begin() + static_cast<std::ptrdiff_t>(from),
                                             original.begin() + static_cast<std::ptrdiff_t>(from + n),
                                             out.bytes.begin() + static_cast<std::ptrdiff_t>(from));
                EXPECT_TRUE(same || hit[j]) << "block #" << j << " lost";
            }
        }
    }
}

namespace {

struct WindowCase {
    std::uint64_t offset;
    std::uint64_t length;
};

Bytes slice(const Bytes& b, std::uint64_t offset, std::uint64_t length) {
    const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, b.size()));
    const auto to = length == 0 ? b.size()
                                : from + static_cast<std::size_t>(std::min<std::uint64_t>(length, b.size() - from));
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// The progress calls of a restore, as "[block done]" items.
std::string progress_of(const std::string& record) { return record.substr(record.find(" progress") + 9); }

}  // namespace

// A window restores exactly its bytes of what the whole restore gives, on
// any thread count: within a block, across blocks and runs of 16, the cut
// last block, empty at the end, clipped past it; progress names only the
// window's blocks and counts its bytes.
TEST(RestoreWindow, GivesItsBytesOfTheWholeOnEveryThreadCount) {
    const std::uint64_t size = original().size();
    const WindowCase cases[] = {
        {0, 0},    {0, 1},    {BLOCK - 1, 2},    {3 * BLOCK + 5, 17 * BLOCK}, {20 * BLOCK, 0},         {size - 1, 1},
        {size, 0}, {size, 5}, {100, UINT64_MAX}, {16 * BLOCK, BLOCK},         {15 * BLOCK + 7, BLOCK},
    };
    for (const WindowCase& w : cases) {
        const Bytes expected = slice(original(), w.offset, w.length);
        std::string reference;
        for (const unsigned threads : {1U, 2U, 4U, 9U}) {
            Setting s;
            s.threads = threads;
            s.window_offset = w.offset;
            s.window_length = w.length;
            const Outcome o = restore(packed(), s);
            const std::string where = std::to_string(w.offset) + "+" + std::to_string(w.length) + " on " +
                                      std::to_string(threads);
            EXPECT_EQ(head_of(o.record), "status 0 failure 0 at 0 block 0 method 0 restored " +
                                             std::to_string(expected.size()) + " damaged 0")
                << where;
            EXPECT_TRUE(o.bytes == expected) << where;
            if (threads == 1) {
                reference = o.record;
                const std::string progress = progress_of(o.record);
                if (!expected.empty()) {
                    std::string first = " [";
                    first.append(std::to_string(w.offset / BLOCK)).append(" ");
                    std::string last = " ";
                    last.append(std::to_string(expected.size())).append("]");
                    EXPECT_EQ(progress.compare(0, first.size(), first), 0) << where << progress;
                    EXPECT_NE(progress.find(last), std::string::npos) << where;
                } else {
                    EXPECT_EQ(progress, "") << where;
                }
            }
            EXPECT_EQ(o.record, reference) << where;
        }
    }
    Setting past;
    past.window_offset = size + 1;
    const Outcome o = restore(packed(), past);
    EXPECT_EQ(head_of(o.record), "status 15 failure 15 at 0 block 0 method 0 restored 0 damaged 0");
    EXPECT_TRUE(o.bytes.empty());
}

// Only the window's blocks are decoded and checked: damage outside it costs
// nothing, damage inside fails the restore at its block or, with salvage,
// zeroes the window's part of it; the whole checksum, which a window cannot
// vouch for, is left unchecked.
TEST(RestoreWindow, ChecksOnlyItsBlocks) {
    const Bytes c = flipped(flipped(packed(), 3), 9);
    for (const unsigned threads : {1U, 2U, 4U}) {
        Setting s;
        s.threads = threads;
        s.window_offset = 5 * BLOCK + 10;
        s.window_length = 3 * BLOCK;
        Outcome o = restore(c, s);
        EXPECT_EQ(head_of(o.record),
                  "status 0 failure 0 at 0 block 0 method 0 restored " + std::to_string(3 * BLOCK) + " damaged 0")
            << threads;
        EXPECT_TRUE(o.bytes == slice(original(), s.window_offset, s.window_length)) << threads;

        s.window_offset = 8 * BLOCK + 10;
        o = restore(c, s);
        EXPECT_EQ(head_of(o.record),
                  "status 14 failure 14 at 4 block 9 method 0 restored " + std::to_string(BLOCK - 10) + " damaged 0")
            << threads;
        EXPECT_TRUE(o.bytes == slice(original(), s.window_offset, BLOCK - 10)) << threads;

        s.salvage = 1;
        o = restore(c, s);
        Bytes expected = slice(original(), s.window_offset, s.window_length);
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(BLOCK - 10), BLOCK, 0);
        EXPECT_EQ(head_of(o.record),
                  "status 0 failure 0 at 0 block 0 method 0 restored " + std::to_string(3 * BLOCK) + " damaged 1")
            << threads;
        EXPECT_TRUE(o.bytes == expected) << threads;

        Setting whole_wrong;
        whole_wrong.threads = threads;
        EXPECT_EQ(head_of(restore(with_trailer(original(), 12345), whole_wrong).record).substr(0, 26),
                  "status 14 failure 14 at 6 ")
            << threads;
        whole_wrong.window_offset = 1;
        EXPECT_EQ(head_of(restore(with_trailer(original(), 12345), whole_wrong).record),
                  "status 0 failure 0 at 0 block 0 method 0 restored " + std::to_string(original().size() - 1) +
                      " damaged 0")
            << threads;
    }
}

// A window whose first block lost its TOC entry: a salvage finds it right
// after the block before, as for the whole restore.
TEST(RestoreWindow, SalvageFindsItsFirstBlockAfterTheOneBefore) {
    Bytes c = packed();
    const std::size_t entry = le32_at(c, 8) + 8 * 5;
    std::fill_n(c.begin() + static_cast<std::ptrdiff_t>(entry), 4, 0xEE);
    for (const unsigned threads : {1U, 3U}) {
        Setting s;
        s.threads = threads;
        s.salvage = 1;
        s.window_offset = 5 * BLOCK + 3;
        s.window_length = 2 * BLOCK;
        const Outcome o = restore(c, s);
        EXPECT_EQ(head_of(o.record),
                  "status 0 failure 0 at 0 block 0 method 0 restored " + std::to_string(2 * BLOCK) + " damaged 0")
            << threads;
        EXPECT_TRUE(o.bytes == slice(original(), s.window_offset, s.window_length)) << threads;
    }
}

// Into the library's descriptor output every thread decodes whole runs and
// writes its own when their turn comes: the same bytes, result and progress
// calls (on the calling thread, in order) as one thread, for damage, a
// block decoded from bounded pieces, runs cut by a window, and more threads
// than runs.
TEST(RestoreRelay, SameOutcomeAsOneThread) {
    const auto with_long_block = [] {
        std::vector<Bytes> blocks;
        for (std::uint32_t i = 0; i < 40; ++i) {
            blocks.push_back(i == 21 ? long_block(std::size_t{100} * 1024) : stored_block(block_content(i)));
        }
        return container(blocks);
    };
    const std::vector<std::pair<const char*, Bytes>> containers = {
        {"checked", packed()},
        {"checksum fails at 9", flipped(packed(), 9)},
        {"checksum fails at 17", flipped(packed(), 17)},
        {"bad block 33", plain_container(40, 33, hex("05 00"))},
        {"long block 21", with_long_block()},
        {"one block", with_trailer(first_blocks(1))},
    };
    const WindowCase windows[] = {{0, 0}, {3 * BLOCK + 5, 20 * BLOCK}, {17 * BLOCK, 2}};
    for (const auto& [name, c] : containers) {
        for (const WindowCase& w : windows) {
            Setting s;
            s.window_offset = w.offset;
            s.window_length = w.length;
            const Outcome reference = restore(c, s);
            s.to_fd = true;
            for (const unsigned threads : {1U, 2U, 3U, 8U, 64U}) {
                s.threads = threads;
                const Outcome o = restore(c, s);
                const std::string where = std::string(name) + " window " + std::to_string(w.offset) + " on " +
                                          std::to_string(threads);
                EXPECT_EQ(o.record, reference.record) << where;
                EXPECT_TRUE(o.bytes == reference.bytes) << where;
            }
        }
    }
}
