// The library's public interface beyond the core: restoring whole containers
// from a file and from memory into a sink, packing blocks and buffers (with a
// packer kept over many blocks, too), the version and the status words.
#include "lzpt.h"
#include "support/alloc_count.h"
#include "support/container_builder.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#endif

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

// What a sink saw: every block, or only a count past a limit of kept blocks.
struct Received {
    // Each block is copied here, since the sink gets only a pointer and a size, so the blocks can
    // still be compared after the restore has returned.
    std::vector<Bytes> blocks;
    // Counts every call of the sink, the refused one included, so it can be larger than the number
    // of blocks kept.
    std::size_t calls = 0;
    // The default is an index no restore reaches, so by default the sink accepts everything.
    std::size_t refuse_at = SIZE_MAX;  // the call (from 0) that returns non-zero
    std::size_t keep = 8;              // blocks kept; later ones are only counted
};

// The sink given to the library; user must point to a Received. The post-increment compares the
// index of this call and then counts it: with refuse_at 1 the first call passes, the second
// returns 1 without keeping its block, and calls ends at 2.
int collect(void* user, const std::uint8_t* data, std::size_t size) {
    auto* r = static_cast<Received*>(user);
    if (r->calls++ == r->refuse_at) {
        return 1;
    }
    if (r->blocks.size() < r->keep) {
        r->blocks.emplace_back(data, data + size);
    }
    return 0;
}

enum class From { Memory, File };
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of From.
void PrintTo(From from, std::ostream* os) { *os << (from == From::Memory ? "memory" : "file"); }

// Runs the same container through either entry point, so that one table of expectations holds for
// both. The received blocks are copies and outlive the scratch directory of the file case.
lzpt_status restore(From from, const Bytes& container, Received& received) {
    if (from == From::Memory) {
        return lzpt_restore_memory(container.data(), container.size(), collect, &received);
    }
    // Has to live until the restore has returned, because the container is read from inside it.
    const ScratchDir dir;
    write_file(dir / "c.lzpt", container);
    return lzpt_restore_file(utf8(dir / "c.lzpt").c_str(), collect, &received);
}

// A valid block followed by junk: decodes like the whole block would, with
// more than 3 bytes left over once the block is full.
Bytes block_then(std::size_t junk) {
    // The junk is appended to a finished stored block, so cutting the same number of bytes off
    // again leaves exactly the valid block.
    Bytes block = stored_block(block_content(1));
    block.resize(block.size() + junk, 0x0F);
    return block;
}

// One packed block of zero bytes named `count` times by the TOC, the last
// entry replaced by `last`.
Bytes many_entries(std::uint32_t count, Entry last) {
    // All entries but the last point to the same bytes, which keeps the container small while the
    // TOC is long: 1100 entries take 8800 bytes of TOC, yet only one packed block is stored.
    Bytes packed(LZPT_BLOCK_BOUND);
    std::size_t size = 0;
    const Bytes zeros(LZPT_BLOCK_SIZE, 0);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_EQ(lzpt_encode_block(zeros.data(), 1, packed.data(), packed.size(), &size), LZPT_STATUS_OK);
    packed.resize(size);
    std::vector<Entry> entries(count, Entry{16, static_cast<std::uint32_t>(size)});
    entries.back() = last;
    // The packed block starts right after the 16-byte header, so the TOC begins at 16 + size. Each
    // entry takes 8 bytes, which gives the count * 8 in the header.
    const auto toc_offset = static_cast<std::uint32_t>(16 + size);
    return concat({header(toc_offset, count * 8), packed, toc(entries)});
}

// 65,535 stored bytes of 'a', then an LZ chunk of one more 'a' followed by
// match tokens that find the block full, about `size` bytes in all, and
// `tail`: the end marker, or a literal that finds no room.
Bytes full_block_then_empty_matches(std::size_t size, const char* tail = "01 00 00") {
    Bytes block = stored_chunk(Bytes(LZPT_BLOCK_SIZE - 1, 0x61));
    // In the flag byte FE the lowest bit is clear and stands for the literal 61, which fills the
    // last free byte of the block; the seven set bits stand for the seven two-byte matches after
    // it.
    const Bytes first_group = hex("F0 FE 61 10 01 10 01 10 01 10 01 10 01 10 01 10 01");
    block.insert(block.end(), first_group.begin(), first_group.end());
    // FF sets all eight flags, so eight matches follow: 17 bytes of input that add nothing to a
    // block already full.
    const Bytes full_group = hex("FF 10 01 10 01 10 01 10 01 10 01 10 01 10 01 10 01");
    // Whole groups only, so that the tail starts with a flag byte of its own; the result may pass
    // `size` by up to 16 bytes, plus the tail.
    while (block.size() < size) {
        block.insert(block.end(), full_group.begin(), full_group.end());
    }
    // With flag byte 01 the first token is a match, here the end marker; with 00 it is a literal,
    // which a full block cannot take.
    const Bytes end = hex(tail);
    block.insert(block.end(), end.begin(), end.end());
    return block;
}

Bytes first_content() { return block_content(1); }
Bytes zero_block() { return Bytes(LZPT_BLOCK_SIZE, 0); }

// The containers are made when a case runs, not when the table is built.
struct RestoreCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    Bytes (*container)();
    lzpt_status status;
    std::size_t blocks;                // blocks that reach the sink
    // Looked at only when blocks is above 0; cases whose first block is not block_content(1) have
    // to set it.
    Bytes (*first)() = first_content;  // the first of them
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class Restore : public testing::TestWithParam<std::tuple<RestoreCase, From>> {};

TEST_P(Restore, StatusAndBlocks) {
    const auto& [c, from] = GetParam();
    Received received;
    // The long cases deliver 1099 blocks of 64 KiB, about 69 MiB; two are enough here, as only the
    // first is compared and the rest are counted.
    received.keep = 2;
    // The library must report through its status alone, so anything it prints during the restore
    // fails the case.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(restore(from, c.container(), received), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Also checked for failing containers: the blocks before the bad one must have reached the
    // sink, and neither the bad one nor any after it.
    EXPECT_EQ(received.calls, c.blocks);
    if (c.blocks > 0) {
        EXPECT_EQ(received.blocks.front(), c.first());
    }
}

Bytes without_last(Bytes bytes, std::size_t n) {
    // n must not exceed the size, or the unsigned subtraction wraps round to a huge length.
    bytes.resize(bytes.size() - n);
    return bytes;
}

const Bytes& good1() {
    // Built at the first call and then shared; the reference stays valid for later cases, which
    // copy the block into their containers.
    static const Bytes block = stored_block(block_content(1));
    return block;
}
const Bytes& good2() {
    static const Bytes block = stored_block(block_content(2));
    return block;
}

// Combine runs each case once from memory and once from a file, so a difference between the two
// readers shows up as one failing half of a pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    testing::Combine(
        testing::Values(
            RestoreCase{"TwoBlocks",
                        [] {
                            return container({good1(), good2()});
                        },
                        LZPT_STATUS_OK, 2},
            RestoreCase{"NoBlocks", [] { return container({}); }, LZPT_STATUS_OK, 0},
            RestoreCase{"Empty", [] { return Bytes{}; }, LZPT_STATUS_BAD_MAGIC, 0},
            RestoreCase{"NotAContainer", [] { return text_bytes("hello, world"); }, LZPT_STATUS_BAD_MAGIC, 0},
            RestoreCase{"TocPastTheEnd", [] { return header(16, 800); }, LZPT_STATUS_BAD_TOC, 0},
            RestoreCase{"LastBlockMissesThreeBytes",
                        [] {
                            // The TOC still states the size with the three junk bytes, so the
                            // entry reaches 3 bytes past the end. That much is tolerated, and the
                            // bytes that remain are a complete block, so both blocks arrive.
                            return without_last(container({good1(), block_then(3)}), 3);
                        },
                        LZPT_STATUS_OK, 2},
            RestoreCase{"LastBlockMissesFourBytes",
                        [] {
                            // One byte more than the tolerated three: the entry itself is refused
                            // as a bad block, after the first block has been delivered.
                            return without_last(container({good1(), good2()}), 4);
                        },
                        LZPT_STATUS_BAD_BLOCK, 1},
            RestoreCase{"ShortBlock",
                        [] {
                            // The chunk is well formed but gives only 100 of the 65,536 bytes, so
                            // the incomplete block is reported and not handed to the sink.
                            return container({good1(), stored_chunk(Bytes(100, 1))});
                        },
                        LZPT_STATUS_SHORT_BLOCK, 1},
            RestoreCase{"UnknownMethod",
                        [] {
                            return container({good1(), hex("AB 00 00 00")});
                        },
                        LZPT_STATUS_UNKNOWN_METHOD, 1},
            RestoreCase{"MalformedFirstBlock",
                        [] {
                            // The second block is valid but must not arrive: a restore ends at the
                            // first block that fails and does not skip it.
                            return container({hex("0F 00 00 00 0F 00 01 00 61"), good2()});
                        },
                        LZPT_STATUS_BAD_DATA, 0},
            RestoreCase{"BlockOf3MiB", [] { return container({block_then(std::size_t{3} << 20)}); },
                        LZPT_STATUS_BAD_DATA, 0},
            // A block may be of any size below 2 GiB and restore: once it is
            // full, its last LZ chunk may go on with matches cut to nothing.
            RestoreCase{"ValidBlockOf2MiB",
                        [] { return container({full_block_then_empty_matches(std::size_t{2} << 20)}); }, LZPT_STATUS_OK,
                        1, [] { return Bytes(LZPT_BLOCK_SIZE, 0x61); }},
            RestoreCase{"LiteralAfter2MiBOfEmptyMatches",
                        [] { return container({full_block_then_empty_matches(std::size_t{2} << 20, "00 62 63")}); },
                        LZPT_STATUS_BAD_DATA, 0},
            // The TOC is read from a file in parts of 512 entries.
            // (the last entry names the magic "TPZL", 'T' an unknown method).
            RestoreCase{"TocOf1100Entries",
                        [] {
                            // 1100 entries make two full parts of 512 and a last one of 76, so
                            // both changes of part and a partly filled part are covered. The
                            // failing entry comes last, which shows that all 1099 before it were
                            // read correctly.
                            return many_entries(1100, Entry{0, 4});
                        },
                        LZPT_STATUS_UNKNOWN_METHOD, 1099, zero_block},
            RestoreCase{"LastOf1100EntriesPastTheEnd",
                        [] {
                            // The offset and size add up to 0xFFFFFF14, which still fits 32 bits
                            // but lies far past the end of this small container.
                            return many_entries(1100, Entry{0xFFFFFF00, 20});
                        },
                        LZPT_STATUS_BAD_BLOCK, 1099, zero_block}),
        testing::Values(From::Memory, From::File)),
    [](const auto& test) {
        // The suffix keeps the names unique, since each case name occurs twice; GoogleTest accepts
        // only letters, digits and underscores here.
        return std::string(std::get<0>(test.param).name) +
               (std::get<1>(test.param) == From::Memory ? "_Memory" : "_File");
    });

#ifdef __linux__
// A block claiming 2^31 - 1 bytes of a sparse file that fail at their first
// byte: decoded from bounded pieces, it costs neither 2 GiB of memory nor the
// time to read them.
TEST(RestoreFile, ClaimJustBelow2GiBIsNotReadWhole) {
    const ScratchDir dir;
    const fs::path path = dir / "c.lzpt";
    // The header takes 16 bytes and the single TOC entry 8, so the block starts at 24.
    write_file(path, concat({header(16, 8), toc(std::vector<Entry>{{24, 0x7FFFFFFFU}})}));
    // Extends the file to exactly 24 + 2^31 - 1 bytes, so the entry lies within it and is not
    // refused for its bounds. The added bytes read as zeros, and the first of them is taken as a
    // method that does not exist.
    fs::resize_file(path, std::uint64_t{24} + 0x7FFFFFFFU);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Received received;
    EXPECT_EQ(lzpt_restore_file(utf8(path).c_str(), collect, &received), LZPT_STATUS_UNKNOWN_METHOD);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is the peak of the whole process in KiB and never falls, so the
    // difference is the growth above the earlier peak; the limit is 64 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
}
#endif

TEST(RestoreSink, RefusalStopsTheRestore) {
    const Bytes c = container({good1(), good2(), good1()});
    for (const From from : {From::Memory, From::File}) {
        Received received;
        // The first block is accepted and the second refused, which leaves a third that must never
        // be offered.
        received.refuse_at = 1;
        EXPECT_EQ(restore(from, c, received), LZPT_STATUS_WRITE_ERROR);
        EXPECT_EQ(received.calls, 2u) << "no block after the refused one";
    }
}

TEST(RestoreArguments, Refused) {
    // Shared by all calls below, so the one check at the end shows that none of them reached the
    // sink.
    Received r;
    const Bytes c = container({good1()});
    EXPECT_EQ(lzpt_restore_memory(c.data(), c.size(), nullptr, &r), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_restore_memory(nullptr, 16, collect, &r), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_restore_file(nullptr, collect, &r), LZPT_STATUS_BAD_ARGUMENT);
    // The missing sink has to be noticed before the file matters: a file that cannot be opened
    // gives a read error instead, as the call below shows.
    EXPECT_EQ(lzpt_restore_file("x.lzpt", nullptr, &r), LZPT_STATUS_BAD_ARGUMENT);
    const ScratchDir dir;
    EXPECT_EQ(lzpt_restore_file(utf8(dir / "missing.lzpt").c_str(), collect, &r), LZPT_STATUS_READ_ERROR);
    EXPECT_EQ(r.calls, 0u);
}

// Input of `size` bytes that packs to something between stored and nothing.
Bytes input(std::size_t size) {
    Bytes text;
    while (text.size() < size) {
        const std::string line = "line " + std::to_string(text.size() % 977) + " of some text\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(size);
    return text;
}

class PackRoundTrip : public testing::TestWithParam<std::tuple<std::size_t, int>> {};

TEST_P(PackRoundTrip, RestoresTheInputPadded) {
    const auto [size, level] = GetParam();
    // The largest size mixes the kinds of block: two of text, one of noise, and a fourth holding a
    // single byte of noise that has to be padded.
    const Bytes plain = size == 3 * 65536 + 1 ? concat({input(std::size_t{2} * 65536), noise(65537, 5)}) : input(size);
    Bytes packed(lzpt_pack_bound(size));
    std::size_t packed_size = 1;
    // ASSERT, because the resize and the restore below rely on the size given back.
    ASSERT_EQ(lzpt_pack(plain.data(), size, level, packed.data(), packed.size(), &packed_size), LZPT_STATUS_OK);
    ASSERT_LE(packed_size, packed.size());
    packed.resize(packed_size);

    Received received;
    received.keep = SIZE_MAX;
    ASSERT_EQ(lzpt_restore_memory(packed.data(), packed.size(), collect, &received), LZPT_STATUS_OK);
    Bytes restored;
    for (const auto& block : received.blocks) {
        restored.insert(restored.end(), block.begin(), block.end());
    }
    Bytes expected = plain;
    // Rounds up to whole blocks, as a restore always delivers full ones: 0 stays 0, 1 becomes
    // 65,536, and 196,609 becomes 262,144, the missing bytes being zeros.
    expected.resize((size + LZPT_BLOCK_SIZE - 1) / LZPT_BLOCK_SIZE * LZPT_BLOCK_SIZE, 0);
    EXPECT_EQ(restored, expected);

    // Exactly the room it needs is enough, one byte less is not; nothing is
    // written past the room given.
    Bytes exact(packed_size + 64, 0xCC);
    std::size_t exact_size = 0;
    // The buffer is 64 bytes longer than the room stated, so the call must go by the capacity
    // argument and produce the same bytes as with ample room.
    EXPECT_EQ(lzpt_pack(plain.data(), size, level, exact.data(), packed_size, &exact_size), LZPT_STATUS_OK);
    EXPECT_EQ(Bytes(exact.begin(), exact.begin() + static_cast<std::ptrdiff_t>(packed_size)), packed);
    Bytes tight(packed_size + 64, 0xCC);
    std::size_t tight_size = 1;
    EXPECT_EQ(lzpt_pack(plain.data(), size, level, tight.data(), packed_size - 1, &tight_size),
              LZPT_STATUS_DST_TOO_SMALL);
    EXPECT_EQ(tight_size, 0u);
    // Checks the 65 bytes from the end of the stated room on. What a failed call leaves inside the
    // room is not tested here, whereas a block encoder that fails must write nothing at all.
    for (std::size_t i = packed_size - 1; i < tight.size(); ++i) {
        ASSERT_EQ(tight[i], 0xCC) << "written past the room at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackRoundTrip,
                         testing::Combine(testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                                          std::size_t{3 * 65536 + 1}),
                                          testing::Values(LZPT_LEVEL_MIN, LZPT_LEVEL_MAX)));

TEST(PackArguments, Refused) {
    const Bytes plain = input(100);
    Bytes dst(lzpt_pack_bound(100));
    // Starts at 1 so that the zero expected after a refused call can only come from the call
    // itself.
    std::size_t size = 1;
    EXPECT_EQ(lzpt_pack(nullptr, 100, 6, dst.data(), dst.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(lzpt_pack(plain.data(), 100, 6, nullptr, dst.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_pack(plain.data(), 100, 6, dst.data(), dst.size(), nullptr), LZPT_STATUS_BAD_ARGUMENT);
    // A null source is accepted when the size is 0, so this call gets as far as the room check:
    // even an empty container needs its 16-byte header, and 15 is one short.
    EXPECT_EQ(lzpt_pack(nullptr, 0, 6, dst.data(), 15, &size), LZPT_STATUS_DST_TOO_SMALL) << "no room for a header";
}

TEST(PackBound, Values) {
    // The bound is the 16-byte header plus, for each block begun, the bound of a block and its
    // 8-byte TOC entry. One byte counts as a whole block and 65,537 bytes as two. 0 can serve as
    // the sign of overflow because no real bound is below 16.
    EXPECT_EQ(lzpt_pack_bound(0), 16u);
    EXPECT_EQ(lzpt_pack_bound(1), 16u + LZPT_BLOCK_BOUND + 8);
    EXPECT_EQ(lzpt_pack_bound(65537), 16u + 2 * (LZPT_BLOCK_BOUND + 8));
    EXPECT_EQ(lzpt_pack_bound(SIZE_MAX), 0u) << "more than a size_t holds";
}

TEST(EncodeBlock, RoomAndRestore) {
    const Bytes plain = input(LZPT_BLOCK_SIZE);
    Bytes packed(LZPT_BLOCK_BOUND);
    std::size_t size = 0;
    ASSERT_EQ(lzpt_encode_block(plain.data(), LZPT_LEVEL_DEFAULT, packed.data(), packed.size(), &size), LZPT_STATUS_OK);
    // Makes sure that the text was really compressed, so the checks of exact and tight room below
    // do not run on a merely stored block.
    ASSERT_LT(size, plain.size());
    Bytes restored(LZPT_BLOCK_SIZE);
    EXPECT_EQ(lzpt_decode_block(packed.data(), size, restored.data(), nullptr), LZPT_STATUS_OK);
    EXPECT_EQ(restored, plain);

    Bytes exact(size + 16, 0xCC);
    std::size_t exact_size = 0;
    EXPECT_EQ(lzpt_encode_block(plain.data(), LZPT_LEVEL_DEFAULT, exact.data(), size, &exact_size), LZPT_STATUS_OK);
    EXPECT_EQ(exact_size, size);
    EXPECT_EQ(std::memcmp(exact.data(), packed.data(), size), 0);
    Bytes tight(size + 16, 0xCC);
    std::size_t tight_size = 1;
    EXPECT_EQ(lzpt_encode_block(plain.data(), LZPT_LEVEL_DEFAULT, tight.data(), size - 1, &tight_size),
              LZPT_STATUS_DST_TOO_SMALL);
    EXPECT_EQ(tight_size, 0u);
    // The whole buffer is compared, the stated room included: a block that does not fit must not
    // be written even in part.
    EXPECT_EQ(tight, Bytes(size + 16, 0xCC)) << "nothing written when it does not fit";

    EXPECT_EQ(lzpt_encode_block(nullptr, 6, packed.data(), packed.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_encode_block(plain.data(), 6, nullptr, packed.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
}

// Lets a unique_ptr own a packer, so it is also freed when an ASSERT leaves a test early.
struct FreePacker {
    void operator()(lzpt_packer* p) const { lzpt_packer_free(p); }
};
using Packer = std::unique_ptr<lzpt_packer, FreePacker>;

// Blocks that pack in different ways: text, noise (stored), zeros, matches
// of every length, runs; the first comes again at the end.
const std::vector<Bytes>& kinds_of_block() {
    // The first and the last block come from the same generator and seed. Packed again after four
    // different blocks, the text must give the same bytes, which would fail if the packer kept
    // matches or statistics from the blocks between.
    static const std::vector<Bytes> blocks = {text_like(LZPT_BLOCK_SIZE, 1),
                                              noise(LZPT_BLOCK_SIZE, 2),
                                              Bytes(LZPT_BLOCK_SIZE, 0),
                                              repeats_of_every_length(LZPT_BLOCK_SIZE, 3),
                                              runs(LZPT_BLOCK_SIZE, 4),
                                              text_like(LZPT_BLOCK_SIZE, 1)};
    return blocks;
}

// The reference for the packer tests: a one-shot call that has no earlier block to depend on.
Bytes encode(const Bytes& block, int level) {
    Bytes out(LZPT_BLOCK_BOUND);
    std::size_t size = 0;
    EXPECT_EQ(lzpt_encode_block(block.data(), level, out.data(), out.size(), &size), LZPT_STATUS_OK);
    out.resize(size);
    return out;
}

// `room` is both the size of the buffer and the capacity passed on, so a test can offer exactly
// the bytes a block needs.
Bytes encode(lzpt_packer* packer, const Bytes& block, std::size_t room = LZPT_BLOCK_BOUND) {
    Bytes out(room);
    std::size_t size = 0;
    EXPECT_EQ(lzpt_packer_encode_block(packer, block.data(), out.data(), out.size(), &size), LZPT_STATUS_OK);
    out.resize(size);
    return out;
}

// Block after block of every kind through the same packers, a packer per
// level and one set to every level in turn that packs into exactly the room
// each block needs: each gives the bytes of lzpt_encode_block at its level,
// so nothing of one block or level is left to change the next.
TEST(Packer, ReusedGivesTheBytesOfEncodeBlock) {
    const Packer roaming(lzpt_packer_new(LZPT_LEVEL_MAX));
    ASSERT_TRUE(roaming);
    // The levels jump up and down so that each change comes from a distant level; the first one
    // sets the level the packer already has.
    for (const int level : {9, 1, -3, 6, 2, 8, -2, 3, 7, 4, 5}) {
        const Packer own(lzpt_packer_new(level));
        ASSERT_TRUE(own);
        ASSERT_EQ(lzpt_packer_set_level(roaming.get(), level), LZPT_STATUS_OK);
        for (std::size_t k = 0; k < kinds_of_block().size(); ++k) {
            const Bytes& block = kinds_of_block()[k];
            const Bytes expected = encode(block, level);
            EXPECT_EQ(encode(own.get(), block), expected) << "level " << level << ", block " << k;
            // Room below LZPT_BLOCK_BOUND makes the packer go through a buffer of its own, so this
            // also compares that path with the direct one of the line above.
            EXPECT_EQ(encode(roaming.get(), block, expected.size()), expected) << "level " << level << ", block " << k;

            // The refused call falls between two blocks of the same packer, so the comparison for
            // the next block also shows that a failure leaves nothing behind.
            Bytes tight(expected.size() - 1, 0xCC);
            std::size_t size = 1;
            EXPECT_EQ(lzpt_packer_encode_block(roaming.get(), block.data(), tight.data(), tight.size(), &size),
                      LZPT_STATUS_DST_TOO_SMALL);
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(tight, Bytes(expected.size() - 1, 0xCC)) << "nothing written when it does not fit";

            // The comparisons above only show that the encoders agree; decoding shows that what
            // they agree on is right.
            Bytes restored(LZPT_BLOCK_SIZE);
            EXPECT_EQ(lzpt_decode_block(expected.data(), expected.size(), restored.data(), nullptr), LZPT_STATUS_OK);
            EXPECT_EQ(restored, block) << "level " << level << ", block " << k;
        }
    }
}

TEST(Packer, RefusesNullsAndTakesTheNearestLevel) {
    const Bytes& block = kinds_of_block()[0];
    Bytes dst(LZPT_BLOCK_BOUND);
    const Packer packer(lzpt_packer_new(LZPT_LEVEL_DEFAULT));
    ASSERT_TRUE(packer);
    std::size_t size = 1;
    EXPECT_EQ(lzpt_packer_encode_block(nullptr, block.data(), dst.data(), dst.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(lzpt_packer_encode_block(packer.get(), nullptr, dst.data(), dst.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_packer_encode_block(packer.get(), block.data(), nullptr, dst.size(), &size),
              LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_packer_encode_block(packer.get(), block.data(), dst.data(), dst.size(), nullptr),
              LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_packer_set_level(nullptr, 1), LZPT_STATUS_BAD_ARGUMENT);
    lzpt_packer_free(nullptr);

    // Only the first pair names its type, and the list takes its element type from it. Levels
    // beyond either end go to that end, and -1 and 0 both go to 1.
    for (const auto& [asked, meant] :
         {std::pair{INT_MIN, LZPT_LEVEL_FASTEST}, {-4, LZPT_LEVEL_FASTEST}, {-1, 1}, {0, 1}, {10, 9}, {INT_MAX, 9}}) {
        const Bytes expected = encode(block, meant);
        const Packer made(lzpt_packer_new(asked));
        ASSERT_TRUE(made);
        EXPECT_EQ(encode(made.get(), block), expected) << asked;
        // This packer passes through all the levels in turn, so set_level must adjust a level in
        // the same way as lzpt_packer_new does.
        ASSERT_EQ(lzpt_packer_set_level(packer.get(), asked), LZPT_STATUS_OK);
        EXPECT_EQ(encode(packer.get(), block), expected) << asked;
    }
}

// A packer allocates its working memory when made (or set to a new level)
// and never while it packs; lzpt_pack makes one packer whatever the number
// of blocks.
TEST(Packer, PackingAllocatesNothing) {
    if (!allocations_counted()) {
        GTEST_SKIP() << "a sanitizer's operator new: allocations are not counted";
    }
    const std::vector<Bytes>& blocks = kinds_of_block();
    Bytes dst(LZPT_BLOCK_BOUND);
    std::size_t size = 0;
    for (const int level : {1, 6, 9}) {
        const Packer packer(lzpt_packer_new(level));
        ASSERT_TRUE(packer);
        // Taken after the packer is made, so its working memory is not counted.
        const std::size_t before = allocations();
        for (const Bytes& block : blocks) {
            lzpt_packer_encode_block(packer.get(), block.data(), dst.data(), dst.size(), &size);
        }
        const std::size_t made = allocations() - before;
        EXPECT_EQ(made, 0u) << "level " << level;

        // With less room than a bound, the first call allocates a buffer
        // that the later ones reuse.
        const std::size_t small_before = allocations();
        for (const Bytes& block : blocks) {
            // The capacity passed is below the bound though dst itself is larger; the packer can
            // go only by the number it is given.
            lzpt_packer_encode_block(packer.get(), block.data(), dst.data(), LZPT_BLOCK_SIZE + 7, &size);
        }
        const std::size_t small_made = allocations() - small_before;
        EXPECT_EQ(small_made, 1u) << "level " << level;
    }

    const Packer packer(lzpt_packer_new(LZPT_LEVEL_MAX));
    ASSERT_TRUE(packer);
    std::size_t before = allocations();
    ASSERT_EQ(lzpt_packer_set_level(packer.get(), LZPT_LEVEL_DEFAULT), LZPT_STATUS_OK);
    // The packer was made for the highest level, so the default level needs memory of its own.
    // That of the old level is kept, which is why going back and forth below costs nothing.
    EXPECT_EQ(allocations() - before, 1u) << "the memory of a level not used yet";
    before = allocations();
    ASSERT_EQ(lzpt_packer_set_level(packer.get(), LZPT_LEVEL_MAX), LZPT_STATUS_OK);
    ASSERT_EQ(lzpt_packer_set_level(packer.get(), LZPT_LEVEL_DEFAULT), LZPT_STATUS_OK);
    EXPECT_EQ(allocations() - before, 0u) << "levels used before";

    // Counts the allocations of lzpt_pack alone: the input and output are made before the first
    // reading, and the status is checked after the second, so nothing the check allocates is
    // counted.
    const auto pack_allocations = [](std::size_t input_size) {
        const Bytes plain = text_like(input_size, 5);
        Bytes out(lzpt_pack_bound(input_size));
        std::size_t out_size = 0;
        const std::size_t start = allocations();
        const lzpt_status status = lzpt_pack(plain.data(), plain.size(), 6, out.data(), out.size(), &out_size);
        const std::size_t made = allocations() - start;
        EXPECT_EQ(status, LZPT_STATUS_OK);
        return made;
    };
    // 3 blocks against 9. The two counts are compared with each other, so the test does not depend
    // on how many allocations a packer takes.
    EXPECT_EQ(pack_allocations(2 * LZPT_BLOCK_SIZE + 100), pack_allocations(8 * LZPT_BLOCK_SIZE + 100));
}

// Every allocation failing in turn: NULL or LZPT_STATUS_NO_MEMORY, and a
// packer left as it was.
TEST(Packer, NoMemory) {
    if (!allocations_counted()) {
        GTEST_SKIP() << "a sanitizer's operator new: allocations cannot be made to fail";
    }
    for (const int level : {1, 6, 9}) {
        // Lets n allocations succeed and fails the next, with n growing until the packer can be
        // made. At n = 0 the very first one fails, so success there would mean that a failure went
        // unnoticed; the limit of 8 ends the loop if creation never succeeds.
        for (long n = 0;; ++n) {
            ASSERT_LT(n, 8) << "level " << level;
            fail_allocation_after(n);
            const Packer packer(lzpt_packer_new(level));
            // Failing is switched off before any check, because GoogleTest allocates memory
            // itself.
            fail_allocation_after(-1);
            if (packer) {
                EXPECT_GT(n, 0) << "level " << level;
                break;
            }
        }
    }

    const Bytes& block = kinds_of_block()[0];
    Bytes dst(LZPT_BLOCK_BOUND);
    std::size_t size = 1;
    fail_allocation_after(0);
    const lzpt_status encoded = lzpt_encode_block(block.data(), 6, dst.data(), dst.size(), &size);
    fail_allocation_after(-1);
    EXPECT_EQ(encoded, LZPT_STATUS_NO_MEMORY);
    EXPECT_EQ(size, 0u);

    const Packer packer(lzpt_packer_new(1));
    ASSERT_TRUE(packer);
    fail_allocation_after(0);
    const lzpt_status set = lzpt_packer_set_level(packer.get(), 9);
    fail_allocation_after(-1);
    EXPECT_EQ(set, LZPT_STATUS_NO_MEMORY);
    // The packer must still work, and at its old level: a level change that fails must not take
    // effect halfway.
    EXPECT_EQ(encode(packer.get(), block), encode(block, 1)) << "still at level 1";

    fail_allocation_after(0);
    // A room of 100 makes the packer ask for its buffer, which it has not needed so far because
    // the call above had the full bound.
    const lzpt_status no_room = lzpt_packer_encode_block(packer.get(), block.data(), dst.data(), 100, &size);
    fail_allocation_after(-1);
    EXPECT_EQ(no_room, LZPT_STATUS_NO_MEMORY);
    // The same call with memory available gets further and reports the lack of room, so the failed
    // allocation did not harm the packer.
    EXPECT_EQ(lzpt_packer_encode_block(packer.get(), block.data(), dst.data(), 100, &size), LZPT_STATUS_DST_TOO_SMALL);
}

TEST(Version, MatchesTheHeader) {
    // Compares the compiled library with the header this test was built against, so a mismatched
    // pair is noticed.
    EXPECT_EQ(lzpt_version_number(), unsigned{LZPT_VERSION_NUMBER});
    EXPECT_STREQ(lzpt_version_string(), LZPT_VERSION_STRING);
    // The number parts and the string are separate macros; this fails when one is changed without
    // the other.
    EXPECT_EQ(std::to_string(LZPT_VERSION_MAJOR) + "." + std::to_string(LZPT_VERSION_MINOR) + "." +
                  std::to_string(LZPT_VERSION_PATCH),
              LZPT_VERSION_STRING);
}

TEST(StatusString, OneWordingPerStatus) {
    std::set<std::string> seen;
    // Relies on the statuses being consecutive, with LZPT_STATUS_NOT_STREAMABLE as the last. A
    // status added after it has to replace it here and in past_the_end below.
    for (int s = LZPT_STATUS_OK; s <= LZPT_STATUS_NOT_STREAMABLE; ++s) {
        const std::string text = lzpt_status_string(static_cast<lzpt_status>(s));
        EXPECT_NE(text, "unknown status") << s;
        // insert reports false when the text is already in the set, which means that two statuses
        // share a wording.
        EXPECT_TRUE(seen.insert(text).second) << "said twice: " << text;
    }
    // A value past the enum, as a C caller may pass one.
    const int past_the_end = LZPT_STATUS_NOT_STREAMABLE + 1;
    lzpt_status beyond{};
    // Copies the bytes instead of casting, since converting an int outside the range of an enum is
    // undefined in C++.
    std::memcpy(&beyond, &past_the_end, sizeof beyond);
    EXPECT_STREQ(lzpt_status_string(beyond), "unknown status");
}

}  // namespace
