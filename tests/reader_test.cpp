// The library's reader: a container opened once on a source (memory, a file,
// a stream), its trailer and footer judged, then any byte range of the
// restored data read, from several threads at once.
#include "lzpt.h"
#include "lzpt_trailer.h"
#include "spill_buffer.h"
#include "support/alloc_count.h"
#include "support/container_builder.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <latch>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// A container as lzpt writes it: a marked header, the blocks, the TOC, then
// the trailer and the footer.
struct Made {
    Bytes bytes;
    std::vector<Entry> entries;
    // The TOC ends where the trailer begins, so the damages below count forward from here into the
    // trailer and backward into the TOC.
    std::size_t trailer_at = 0;
};

std::uint32_t mark() {
    std::uint32_t m = 0;
    for (int i = 3; i >= 0; --i) {
        m = (m << 8) | CONTAINER_MARK[i];
    }
    return m;
}

Made with_trailer(const Bytes& original) {
    Made m;
    m.bytes = header(0, 0, mark());
    const std::size_t blocks = (original.size() + BLOCK - 1) / BLOCK;
    std::vector<std::uint64_t> sums;
    for (std::size_t i = 0; i < blocks; ++i) {
        Bytes block(BLOCK, 0);
        std::copy(original.begin() + static_cast<std::ptrdiff_t>(i * BLOCK),
                  original.begin() + static_cast<std::ptrdiff_t>(std::min(original.size(), (i + 1) * BLOCK)),
                  block.begin());
        Bytes packed(LZPT_BLOCK_BOUND);
        std::size_t size = 0;
        EXPECT_EQ(lzpt_encode_block(block.data(), 1, packed.data(), packed.size(), &size), LZPT_STATUS_OK);
        m.entries.push_back({static_cast<std::uint32_t>(m.bytes.size()), static_cast<std::uint32_t>(size)});
        m.bytes.insert(m.bytes.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
        sums.push_back(checksum_of(block.data(), BLOCK));
    }
    put_le32(m.bytes, 8, static_cast<std::uint32_t>(m.bytes.size()));
    put_le32(m.bytes, 12, static_cast<std::uint32_t>(blocks * LZPT_TOC_ENTRY_SIZE));
    const Bytes t = toc(m.entries);
    m.bytes.insert(m.bytes.end(), t.begin(), t.end());
    m.trailer_at = m.bytes.size();
    Bytes trailer(trailer_size_for(blocks));
    trailer_write(trailer.data(), original.size(), checksum_of(original.data(), original.size()), sums.data(),
                  static_cast<std::uint32_t>(blocks));
    m.bytes.insert(m.bytes.end(), trailer.begin(), trailer.end());
    Bytes footer(FOOTER_SIZE);
    footer_write(footer.data(), m.trailer_at, m.bytes.size() + FOOTER_SIZE);
    m.bytes.insert(m.bytes.end(), footer.begin(), footer.end());
    return m;
}

// Five blocks less 1,000 bytes: text, with noise (stored chunks) in block 1.
const Bytes& original() {
    // Built on the first call and then only read, so the tests can share it, threads included. The
    // noise replaces exactly the bytes from BLOCK to 2 * BLOCK, so block 1 holds nothing else.
    static const Bytes data = [] {
        Bytes b = text_like(5 * BLOCK - 1000, 11);
        const Bytes n = noise(BLOCK, 12);
        std::copy(n.begin(), n.end(), b.begin() + BLOCK);
        return b;
    }();
    return data;
}

// Packed once for all tests. Those that damage it work on a copy; sources from memory can point
// into it because it lives until the program ends.
const Made& made() {
    static const Made m = with_trailer(original());
    return m;
}

enum class From { Memory, File, Stream };
void PrintTo(From from, std::ostream* os) {
    *os << (from == From::Memory ? "memory" : from == From::File ? "file" : "stream");
}

// A stream over bytes in memory, given in odd pieces.
struct Stream {
    // Set by source_of before the first read; read_stream follows it without a check.
    const Bytes* bytes;
    std::size_t at = 0;
};

// Gives at most 1,000 bytes a call and 0 at the end, with no way back. A request for a whole block
// is therefore answered short, and the library has to call again: 65,536 bytes take 66 calls.
std::int64_t read_stream(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* s = static_cast<Stream*>(context);
    const std::size_t n = std::min({size, std::size_t{1000}, s->bytes->size() - s->at});
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<std::int64_t>(n);
}

// A source of `bytes`, which (and `stream`, `dir`) must outlive it.
SourcePtr source_of(From from, const Bytes& bytes, Stream& stream, const ScratchDir& dir) {
    // Stays null unless a call sets it, so a failed creation, recorded by EXPECT, gives the caller
    // an empty pointer.
    lzpt_source* s = nullptr;
    switch (from) {
        case From::Memory:
            EXPECT_EQ(lzpt_source_from_memory(bytes.data(), bytes.size(), &s), LZPT_STATUS_OK);
            break;
        case From::File:
            write_file(dir / "c.lzpt", bytes);
            EXPECT_EQ(lzpt_source_open(utf8(dir / "c.lzpt").c_str(), &s), LZPT_STATUS_OK);
            break;
        case From::Stream:
            stream.bytes = &bytes;
            EXPECT_EQ(lzpt_source_from_stream(read_stream, &stream, &s), LZPT_STATUS_OK);
            break;
    }
    return SourcePtr(s);
}

// `offset` is where the container starts in the source, 0 unless containers are joined. The result
// is empty when the open is refused, and `status` and `failure` then say why.
ReaderPtr open(lzpt_source* source, lzpt_trailer_use use, lzpt_status* status, lzpt_failure* failure,
               std::uint64_t offset = 0) {
    lzpt_restore_options options;
    // Fills in every option first; the two set below must come after it, or they would be
    // overwritten.
    lzpt_restore_options_init(&options);
    options.trailer = use;
    options.offset = offset;
    lzpt_reader* r = nullptr;
    *status = lzpt_reader_open(source, &options, &r, failure);
    return ReaderPtr(r);
}

// Reads [offset, offset + size) and checks it against `expected`'s bytes there.
struct Range {
    std::uint64_t offset;
    std::size_t size;
};

// Returns just the bytes the reader reports as delivered, on failure too, so that the callers can
// check what arrived before a damaged block. Comparing is left to them.
Bytes read_range(lzpt_reader* r, Range range, lzpt_status* status, lzpt_failure* failure) {
    Bytes out(range.size);
    std::size_t got = 0;
    *status = lzpt_reader_read(r, range.offset, out.data(), out.size(), &got, failure);
    out.resize(got);
    return out;
}

// The bytes a correct read must give: both ends are held within the data. For original(), 100
// bytes from 5 * BLOCK - 1010 give the last 10, and a start at or past the end gives none.
Bytes slice(const Bytes& b, std::uint64_t offset, std::size_t size) {
    const std::size_t from = std::min<std::size_t>(b.size(), static_cast<std::size_t>(offset));
    const std::size_t to = std::min(b.size(), from + size);
    return {b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The offsets are tied to original()'s size of 5 * BLOCK - 1000. The thread test walks this table
// in steps of 7, which must share no factor with the number of ranges, now nine.
const Range RANGES[] = {
    {0, 1},                   // the first byte
    {BLOCK - 1, 2},           // across a block boundary
    {BLOCK, BLOCK},           // one whole block, decoded in place
    {BLOCK / 2, 3 * BLOCK},   // parts of two blocks and two whole ones
    {0, 5 * BLOCK - 1000},    // everything
    {5 * BLOCK - 1001, 1},    // the last byte
    {5 * BLOCK - 1010, 100},  // past the end: cut there
    {5 * BLOCK - 1000, 10},   // at the end: nothing
    {3 * BLOCK + 5, 0},       // nothing asked
};

class ReaderFrom : public testing::TestWithParam<From> {};

TEST_P(ReaderFrom, RangesAreTheOriginalsBytes) {
    const ScratchDir dir;
    Stream stream;
    const SourcePtr source = source_of(GetParam(), made().bytes, stream, dir);
    lzpt_status status{};
    lzpt_failure failure{};
    const ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info info{};
    lzpt_reader_info_get(r.get(), &info);
    EXPECT_EQ(info.block_count, 5u);
    EXPECT_EQ(info.trailer, LZPT_TRAILER_OK);
    EXPECT_EQ(info.restored_size, original().size());
    EXPECT_EQ(info.container_size, made().bytes.size());
    // The ranges jump back as well as forward. The stream cannot be rewound, so its source has to
    // keep the bytes it has already taken.
    for (const Range& range : RANGES) {
        SCOPED_TRACE(testing::Message() << "offset " << range.offset << " size " << range.size);
        const Bytes got = read_range(r.get(), range, &status, &failure);
        EXPECT_EQ(status, LZPT_STATUS_OK);
        EXPECT_EQ(failure.place, LZPT_AT_NOTHING);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print buffers of whole blocks on a
        // failure.
        EXPECT_TRUE(got == slice(original(), range.offset, range.size));
    }
    // Past the end: refused, nothing read.
    const Bytes none = read_range(r.get(), {original().size() + 1, 10}, &status, &failure);
    // The limit lies one byte further than one might think: a read starting exactly at the end
    // succeeds with nothing, as in RANGES, and only a start beyond it is an error.
    EXPECT_EQ(status, LZPT_STATUS_OUT_OF_RANGE);
    EXPECT_TRUE(none.empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, ReaderFrom, testing::Values(From::Memory, From::File, From::Stream));

// Without a trailer (another writer's container) the data is every block
// whole, the last one's padding included, unchecked.
TEST(Reader, WithoutTrailerReadsWholeBlocks) {
    // Seven bytes into a third block, so that most of that block is padding.
    const Bytes input = text_like(2 * BLOCK + 7, 13);
    Bytes packed(lzpt_pack_bound(input.size()));
    std::size_t size = 0;
    ASSERT_EQ(lzpt_pack(input.data(), input.size(), 1, packed.data(), packed.size(), &size), LZPT_STATUS_OK);
    packed.resize(size);
    SourcePtr source;
    {
        lzpt_source* s = nullptr;
        ASSERT_EQ(lzpt_source_from_memory(packed.data(), packed.size(), &s), LZPT_STATUS_OK);
        source.reset(s);
    }
    lzpt_status status{};
    lzpt_failure failure{};
    const ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info info{};
    lzpt_reader_info_get(r.get(), &info);
    // A missing trailer is no fault here, even when checking is asked for: the container is
    // accepted and the state says that there was nothing to check.
    EXPECT_EQ(info.trailer, LZPT_TRAILER_NONE);
    EXPECT_EQ(info.restored_size, 3 * BLOCK);
    Bytes padded = input;
    padded.resize(3 * BLOCK, 0);
    // Starts three bytes before the last block and runs to its end, so it covers the last ten
    // bytes of input and all the padding after them.
    const Bytes got = read_range(r.get(), {2 * BLOCK - 3, BLOCK + 3}, &status, &failure);
    EXPECT_EQ(status, LZPT_STATUS_OK);
    EXPECT_TRUE(got == slice(padded, 2 * BLOCK - 3, BLOCK + 3));
}

// A damaged block fails the ranges that touch it, and only those: the bytes
// before it arrive, the failure names it.
struct BlockDamage {
    const char* name;
    void (*apply)(Made& m);
    // Index of the damaged block. It must be at least 1 and have a block after it, since the test
    // reads on both sides of it.
    std::uint32_t block;
    lzpt_status status;
};

const BlockDamage BLOCK_DAMAGES[] = {
    {"unknown_method", [](Made& m) { m.bytes[m.entries[2].block_offset] = 0x00; }, 2, LZPT_STATUS_UNKNOWN_METHOD},
    // A stored byte of the noise block: it decodes, to other bytes.
    {"checksum", [](Made& m) { m.bytes[m.entries[1].block_offset + 100] ^= 0x20; }, 1, LZPT_STATUS_CHECKSUM},
    {"past_the_end",
     [](Made& m) { put_le32(m.bytes, m.trailer_at - std::size_t{5} * 8 + std::size_t{3} * 8, 0xFFFFFF00); }, 3,
     LZPT_STATUS_BAD_BLOCK},
};

void PrintTo(const BlockDamage& d, std::ostream* os) { *os << d.name; }

class ReaderBlockDamage : public testing::TestWithParam<BlockDamage> {};

TEST_P(ReaderBlockDamage, FailsOnlyRangesThatTouchIt) {
    // A copy, so the shared container stays intact. The source points into its bytes, which is why
    // it is declared before the source and damaged before the open.
    Made m = made();
    GetParam().apply(m);
    // The first restored byte of the damaged block, worked out in 64 bits like the reader's
    // offsets.
    const std::uint64_t bad = GetParam().block * std::uint64_t{BLOCK};
    SourcePtr source;
    {
        lzpt_source* s = nullptr;
        ASSERT_EQ(lzpt_source_from_memory(m.bytes.data(), m.bytes.size(), &s), LZPT_STATUS_OK);
        source.reset(s);
    }
    lzpt_status status{};
    lzpt_failure failure{};
    const ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK) << "the trailer does not cover the blocks' bytes";
    // All blocks before the damaged one, then BLOCK - 1000 bytes of the next. That size also suits
    // damage in block 3, where the next block is the last and holds no more of the original.
    for (const Range range : {Range{0, static_cast<std::size_t>(bad)}, Range{bad + BLOCK, BLOCK - 1000}}) {
        const Bytes got = read_range(r.get(), range, &status, &failure);
        EXPECT_EQ(status, LZPT_STATUS_OK) << range.offset;
        EXPECT_TRUE(got == slice(original(), range.offset, range.size)) << range.offset;
    }
    // A range that runs into the damaged block, one that starts inside it, and one over
    // everything.
    for (const Range range : {Range{bad - 10, 20}, Range{bad + 5, 1}, Range{0, 5 * BLOCK}}) {
        const Bytes got = read_range(r.get(), range, &status, &failure);
        EXPECT_EQ(status, GetParam().status) << range.offset;
        EXPECT_EQ(failure.status, GetParam().status);
        EXPECT_EQ(failure.place, LZPT_AT_BLOCK);
        EXPECT_EQ(failure.block, GetParam().block);
        // What must arrive ends where the damaged block starts: 10 bytes for the first range, none
        // for the second, `bad` bytes for the third. This also shows that a block failing its
        // checksum is held back although it decodes.
        EXPECT_TRUE(got == slice(original(), range.offset,
                                 static_cast<std::size_t>(std::max(bad, range.offset) - range.offset)))
            << "the bytes before the damaged block, " << range.offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, ReaderBlockDamage, testing::ValuesIn(BLOCK_DAMAGES),
                         [](const auto& test) { return std::string(test.param.name); });

// Only the trailer catches a block that decodes to other bytes.
TEST(Reader, UncheckedReadsGiveWhatABlockDecodesTo) {
    Made m = made();
    // The same flipped bit as in the "checksum" damage above, where the checked read reports it.
    m.bytes[m.entries[1].block_offset + 100] ^= 0x20;
    lzpt_source* s = nullptr;
    ASSERT_EQ(lzpt_source_from_memory(m.bytes.data(), m.bytes.size(), &s), LZPT_STATUS_OK);
    const SourcePtr source(s);
    lzpt_status status{};
    lzpt_failure failure{};
    const ReaderPtr r = open(source.get(), LZPT_TRAILER_IGNORE, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    const Bytes got = read_range(r.get(), {BLOCK, BLOCK}, &status, &failure);
    EXPECT_EQ(status, LZPT_STATUS_OK);
    // The full count arrives with status OK: a stored block has no other sign of a changed byte,
    // so the caller alone bears the difference.
    ASSERT_EQ(got.size(), BLOCK);
    EXPECT_FALSE(got == slice(original(), BLOCK, BLOCK));
}

// What lies after the TOC: how a check refuses it, what a salvage makes of it.
struct TrailerCase {
    const char* name;
    void (*apply)(Made& m);
    lzpt_status check;           // opened with LZPT_TRAILER_CHECK
    lzpt_trailer_state salvage;  // the state opened with LZPT_TRAILER_SALVAGE
    // ORIGINAL where the trailer can still be used, WHOLE where its size is lost and the last
    // block's 1,000 bytes of padding count as data.
    std::uint64_t restored_size;
};

constexpr std::uint64_t WHOLE = 5 * BLOCK;
const std::uint64_t ORIGINAL = 5 * BLOCK - 1000;

const TrailerCase TRAILER_CASES[] = {
    {"intact", [](Made&) {}, LZPT_STATUS_OK, LZPT_TRAILER_OK, ORIGINAL},
    {"trailer_checksum", [](Made& m) { m.bytes[m.trailer_at + 32 + std::size_t{5} * 8] ^= 1; }, LZPT_STATUS_BAD_TRAILER,
     LZPT_TRAILER_DAMAGED, WHOLE},
    {"block_checksum", [](Made& m) { m.bytes[m.trailer_at + 32 + 8] ^= 1; }, LZPT_STATUS_BAD_TRAILER,
     LZPT_TRAILER_DAMAGED, WHOLE},
    {"footer_cut",
     [](Made& m) { m.bytes.erase(m.bytes.end() - static_cast<std::ptrdiff_t>(FOOTER_SIZE), m.bytes.end()); },
     LZPT_STATUS_BAD_TRAILER, LZPT_TRAILER_FOOTER_DAMAGED, ORIGINAL},
    {"footer_flipped", [](Made& m) { m.bytes[m.bytes.size() - 20] ^= 1; }, LZPT_STATUS_BAD_TRAILER,
     LZPT_TRAILER_FOOTER_DAMAGED, ORIGINAL},
    {"trailer_cut", [](Made& m) { m.bytes.resize(m.trailer_at + 20); }, LZPT_STATUS_BAD_TRAILER, LZPT_TRAILER_DAMAGED,
     WHOLE},
    {"trailer_magic", [](Made& m) { m.bytes[m.trailer_at] = 'X'; }, LZPT_STATUS_BAD_TRAILER, LZPT_TRAILER_MISSING,
     WHOLE},
    // The header's mark gone too: the footer at the end still names the container.
    {"trailer_magic_and_mark", [](Made& m) { m.bytes[m.trailer_at] = 'X', m.bytes[4] = 0; }, LZPT_STATUS_BAD_TRAILER,
     LZPT_TRAILER_MISSING, WHOLE},
    // Written before footers existed: no mark, no footer.
    {"no_footer_no_mark",
     [](Made& m) {
         m.bytes.erase(m.bytes.end() - static_cast<std::ptrdiff_t>(FOOTER_SIZE), m.bytes.end());
         put_le32(m.bytes, 4, 0);
     },
     LZPT_STATUS_OK, LZPT_TRAILER_OK, ORIGINAL},
};

void PrintTo(const TrailerCase& c, std::ostream* os) { *os << c.name; }

class ReaderTrailer : public testing::TestWithParam<TrailerCase> {};

TEST_P(ReaderTrailer, CheckRefusesSalvageUses) {
    Made m = made();
    GetParam().apply(m);
    lzpt_source* s = nullptr;
    ASSERT_EQ(lzpt_source_from_memory(m.bytes.data(), m.bytes.size(), &s), LZPT_STATUS_OK);
    const SourcePtr source(s);
    lzpt_status status{};
    lzpt_failure failure{};
    ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    EXPECT_EQ(status, GetParam().check);
    // A reader is handed out exactly when the status is OK, never along with an error.
    EXPECT_EQ(r == nullptr, status != LZPT_STATUS_OK);
    if (status != LZPT_STATUS_OK) {
        EXPECT_EQ(failure.place, LZPT_AT_TRAILER);
    }
    // The new reader opens before the assignment closes the old one, so for a moment both can be
    // open on the one source.
    r = open(source.get(), LZPT_TRAILER_SALVAGE, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info info{};
    lzpt_reader_info_get(r.get(), &info);
    EXPECT_EQ(info.trailer, GetParam().salvage);
    EXPECT_EQ(info.restored_size, GetParam().restored_size);
    // Every block still reads: checked against an intact trailer, unchecked otherwise.
    const Bytes got = read_range(r.get(), {0, 5 * BLOCK}, &status, &failure);
    EXPECT_EQ(status, LZPT_STATUS_OK);
    // Without a usable trailer the read ends in 1,000 bytes of padding, so only the first ORIGINAL
    // bytes are compared here; the full length is checked next.
    EXPECT_TRUE(slice(got, 0, ORIGINAL) == original());
    EXPECT_EQ(got.size(), GetParam().restored_size);
    // Ignored, the trailer is not looked at.
    r = open(source.get(), LZPT_TRAILER_IGNORE, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info_get(r.get(), &info);
    // True for the intact case too: ignoring the trailer gives up the original's size as well as
    // the checks, so the padding is restored.
    EXPECT_EQ(info.trailer, LZPT_TRAILER_NONE);
    EXPECT_EQ(info.restored_size, WHOLE);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTrailer, testing::ValuesIn(TRAILER_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// The header's faults, and bad arguments.
TEST(Reader, RefusesWhatIsNoContainer) {
    struct Case {
        Bytes bytes;
        lzpt_status status;
    };
    // Too few bytes and wrong bytes both count as bad magic. The third header claims a TOC of 8
    // bytes at 16, where the container already ends; the fourth is cut off before the TOC's size
    // at offset 12.
    const Case cases[] = {
        {text_bytes("TPZ"), LZPT_STATUS_BAD_MAGIC},
        {text_bytes("not a container at all"), LZPT_STATUS_BAD_MAGIC},
        {header(16, 8), LZPT_STATUS_BAD_TOC},
        {slice(made().bytes, 0, 12), LZPT_STATUS_BAD_TOC},
    };
    for (const Case& c : cases) {
        lzpt_source* s = nullptr;
        ASSERT_EQ(lzpt_source_from_memory(c.bytes.data(), c.bytes.size(), &s), LZPT_STATUS_OK);
        const SourcePtr source(s);
        // The header is judged the same way whatever is to be done with the trailer.
        for (const lzpt_trailer_use use : {LZPT_TRAILER_CHECK, LZPT_TRAILER_IGNORE}) {
            lzpt_status status{};
            lzpt_failure failure{};
            const ReaderPtr r = open(source.get(), use, &status, &failure);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(failure.status, c.status);
            EXPECT_EQ(failure.place, LZPT_AT_HEADER);
            EXPECT_EQ(r, nullptr);
        }
    }
    lzpt_reader* r = nullptr;
    EXPECT_EQ(lzpt_reader_open(nullptr, nullptr, &r, nullptr), LZPT_STATUS_BAD_ARGUMENT);
    // Starts at 1, so the 0 expected below proves that even a refused call sets it.
    std::size_t got = 1;
    EXPECT_EQ(lzpt_reader_read(nullptr, 0, nullptr, 0, &got, nullptr), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(got, 0u);
}

// Joined containers: the first's size says where the second starts, which
// opens at that offset and reads its own bytes.
TEST(Reader, JoinedContainersOpenAtTheirOffsets) {
    const Bytes second_original = text_like(BLOCK + 5, 14);
    const Made second = with_trailer(second_original);
    // The second container's offsets still count from its own start, as with_trailer wrote them,
    // so its reader has to add the place where it was opened. The first one's footer no longer
    // lies at the end of the source.
    const Bytes joined = concat({made().bytes, second.bytes});
    lzpt_source* s = nullptr;
    ASSERT_EQ(lzpt_source_from_memory(joined.data(), joined.size(), &s), LZPT_STATUS_OK);
    const SourcePtr source(s);
    lzpt_status status{};
    lzpt_failure failure{};
    ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info info{};
    lzpt_reader_info_get(r.get(), &info);
    // A fatal check, because this size is the offset used for the next open.
    ASSERT_EQ(info.container_size, made().bytes.size());
    r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure, info.container_size);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info_get(r.get(), &info);
    EXPECT_EQ(info.trailer, LZPT_TRAILER_OK);
    EXPECT_EQ(info.restored_size, second_original.size());
    // Asks for 100 bytes, but only 7 are left: the second original ends at BLOCK + 5 and the read
    // starts at BLOCK - 2. Both sides are cut there.
    EXPECT_TRUE(read_range(r.get(), {BLOCK - 2, 100}, &status, &failure) == slice(second_original, BLOCK - 2, 100));
}

// Threads reading one reader at once, each its own ranges in its own order,
// get what one thread reading alone gets.
TEST(Reader, ThreadsReadingAtOnceGetTheSameBytes) {
    const ScratchDir dir;
    for (const From from : {From::Memory, From::File}) {
        SCOPED_TRACE(testing::Message() << (from == From::Memory ? "memory" : "file"));
        Stream stream;
        const SourcePtr source = source_of(from, made().bytes, stream, dir);
        lzpt_status status{};
        lzpt_failure failure{};
        const ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
        ASSERT_EQ(status, LZPT_STATUS_OK);
        constexpr int THREADS = 4;
        std::vector<int> mismatches(THREADS, -1);
        std::vector<std::thread> threads;
        threads.reserve(THREADS);
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                int bad = 0;
                for (int round = 0; round < 4; ++round) {
                    for (std::size_t i = 0; i < std::size(RANGES); ++i) {
                        const Range range = RANGES[(i * 7 + static_cast<std::size_t>(t + round)) % std::size(RANGES)];
                        lzpt_status st{};
                        lzpt_failure f{};
                        const Bytes got = read_range(r.get(), range, &st, &f);
                        bad += st != LZPT_STATUS_OK || got != slice(original(), range.offset, range.size) ? 1 : 0;
                    }
                }
                mismatches[static_cast<std::size_t>(t)] = bad;
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(mismatches, std::vector<int>(THREADS, 0));
    }
}

// The container in memory through a read_at source that, while `gate` is
// set, holds each thread's first read until `latch` has as many as it
// counts: so many range reads are then in flight at once.
struct GatedSource {
    const Bytes* bytes;
    std::atomic<std::latch*> gate{nullptr};
    static std::int64_t read_at(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
        auto* g = static_cast<GatedSource*>(context);
        thread_local std::latch* passed = nullptr;
        if (std::latch* latch = g->gate.load(); latch != nullptr && passed != latch) {
            passed = latch;
            latch->arrive_and_wait();
        }
        const std::size_t n = std::min<std::size_t>(size, g->bytes->size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, g->bytes->data() + offset, n);
        return static_cast<std::int64_t>(n);
    }
};

// A range read's scratch is kept for the next: reads after the first
// allocate nothing, on one thread or on several at once up to the 8 kept;
// more at once allocate, and what is kept stays bounded and goes with the
// reader.
TEST(Reader, RangeReadsKeepTheirScratch) {
    if (!allocations_counted()) {
        GTEST_SKIP() << "a sanitizer's operator new: allocations are not counted";
    }
    GatedSource gated{&made().bytes};
    lzpt_source* s = nullptr;
    ASSERT_EQ(lzpt_source_from_read_at(GatedSource::read_at, made().bytes.size(), &gated, &s), LZPT_STATUS_OK);
    const SourcePtr source(s);
    Bytes out(5 * BLOCK);
    const std::size_t before = bytes_in_use();
    lzpt_status status{};
    lzpt_failure failure{};
    ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    const std::size_t opened = bytes_in_use();
    std::size_t got = 0;
    ASSERT_EQ(lzpt_reader_read(r.get(), 7, out.data(), 100, &got, nullptr), LZPT_STATUS_OK);
    const std::size_t first = allocations();
    for (const Range& range : RANGES) {
        EXPECT_EQ(lzpt_reader_read(r.get(), range.offset, out.data(), range.size, &got, nullptr), LZPT_STATUS_OK);
    }
    EXPECT_EQ(allocations(), first) << "reads after the first";

    // Threads reading at once, a range of two partial blocks each; returns
    // the allocations each made.
    const auto at_once = [&](int count) {
        std::latch latch(count);
        gated.gate = &latch;
        std::vector<std::size_t> allocated(static_cast<std::size_t>(count));
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(count));
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&, t] {
                Bytes buffer(BLOCK);
                const std::size_t start = allocations();
                std::size_t n = 0;
                const lzpt_status st = lzpt_reader_read(r.get(), BLOCK / 2, buffer.data(), BLOCK, &n, nullptr);
                allocated[static_cast<std::size_t>(t)] = st == LZPT_STATUS_OK && n == BLOCK ? allocations() - start
                                                                                            : SIZE_MAX;
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        gated.gate = nullptr;
        return allocated;
    };
    const std::vector<std::size_t> ten = at_once(10);
    EXPECT_EQ(std::count(ten.begin(), ten.end(), 1), 9) << "ten at once: one kept, nine more";
    EXPECT_EQ(std::count(ten.begin(), ten.end(), 0), 1);
    const std::size_t kept = bytes_in_use() - opened;
    EXPECT_EQ(at_once(8), std::vector<std::size_t>(8, 0)) << "eight at once: eight kept";
    EXPECT_EQ(bytes_in_use() - opened, kept);
    EXPECT_LT(kept, 8 * std::size_t{150} * 1024);
    r.reset();
    // (The first threads' own bookkeeping, a few bytes, stays.)
    EXPECT_LT(bytes_in_use() - before, std::size_t{1024}) << "released with the reader";
}

// A stream that goes on past the first container, for more than the bytes a
// stream source holds in memory: made() and then another writer's container
// (no trailer) of made()'s first block after 1 MiB of zeros more than that,
// and its TOC.
constexpr std::size_t LONG_TAIL = SPILL_MEMORY_BOUND + (std::size_t{1} << 20);

const Bytes& long_stream() {
    static const Bytes bytes = [] {
        const Entry first = made().entries[0];
        const Entry entry{static_cast<std::uint32_t>(LZPT_HEADER_SIZE + LONG_TAIL), first.compressed_size};
        const std::uint32_t toc_at = entry.block_offset + entry.compressed_size;
        Bytes second = header(toc_at, LZPT_TOC_ENTRY_SIZE);
        second.resize(entry.block_offset, 0);
        const auto block = made().bytes.begin() + first.block_offset;
        second.insert(second.end(), block, block + first.compressed_size);
        const Bytes t = toc(std::span(&entry, 1));
        return concat({made().bytes, second, t});
    }();
    return bytes;
}

// How another thread makes a stream source read on while a reader reads the
// bytes it holds already.
enum class Grow { HoldsStepByStep, OpensTheNextContainer };
void PrintTo(Grow grow, std::ostream* os) { *os << (grow == Grow::HoldsStepByStep ? "holds" : "opens_next"); }

class StreamGrowing : public testing::TestWithParam<Grow> {};

// While one thread reads the first container again and again, another reads
// the stream on past its memory bound (its bytes then go to a temporary file): the
// bytes held are never moved under the reader, which gets the original's
// bytes every time, and what comes after is held whole.
TEST_P(StreamGrowing, ReadersKeepTheirBytes) {
    const Bytes& bytes = long_stream();
    const std::size_t first_size = made().bytes.size();
    constexpr int ROUNDS = 6;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        Stream stream{&bytes};
        lzpt_source* s = nullptr;
        ASSERT_EQ(lzpt_source_from_stream(read_stream, &stream, &s), LZPT_STATUS_OK);
        const SourcePtr source(s);
        lzpt_status status{};
        lzpt_failure failure{};
        const ReaderPtr first = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
        ASSERT_EQ(status, LZPT_STATUS_OK);
        std::atomic<int> reads{0};
        std::atomic<bool> grown{false};
        int mismatches = 0;
        std::thread reader([&] {
            while (!grown.load() || reads.load() < 2) {
                lzpt_status st{};
                lzpt_failure f{};
                const Bytes got = read_range(first.get(), {0, original().size()}, &st, &f);
                mismatches += st != LZPT_STATUS_OK || got != original() ? 1 : 0;
                reads.fetch_add(1);
                reads.notify_one();
            }
        });
        // The reader is reading before the stream grows.
        reads.wait(0);
        lzpt_status grew = LZPT_STATUS_OK;
        ReaderPtr second;
        if (GetParam() == Grow::HoldsStepByStep) {
            int holds = 0;
            for (std::size_t at = first_size; at < bytes.size() && grew == LZPT_STATUS_OK;
                 at += std::size_t{32} * 1024) {
                grew = lzpt_source_holds(source.get(), at, &holds);
                grew = grew == LZPT_STATUS_OK && holds != 1 ? LZPT_STATUS_READ_ERROR : grew;
            }
        } else {
            second = open(source.get(), LZPT_TRAILER_CHECK, &grew, &failure, first_size);
        }
        grown.store(true);
        reader.join();
        ASSERT_EQ(grew, LZPT_STATUS_OK);
        EXPECT_EQ(mismatches, 0);
        int holds = -1;
        ASSERT_EQ(lzpt_source_holds(source.get(), bytes.size() - 1, &holds), LZPT_STATUS_OK);
        EXPECT_EQ(holds, 1);
        ASSERT_EQ(lzpt_source_holds(source.get(), bytes.size(), &holds), LZPT_STATUS_OK);
        EXPECT_EQ(holds, 0);
        if (!second) {
            second = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure, first_size);
            ASSERT_EQ(status, LZPT_STATUS_OK);
        }
        // The second container's block, read from the temporary file.
        EXPECT_TRUE(read_range(second.get(), {0, BLOCK}, &status, &failure) == slice(original(), 0, BLOCK));
        EXPECT_EQ(status, LZPT_STATUS_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, StreamGrowing, testing::Values(Grow::HoldsStepByStep, Grow::OpensTheNextContainer),
                         testing::PrintToStringParamName());

// A container of 8 GiB that claims a TOC of 2^29 entries, each a block of
// 2^31 - 1 bytes at 2 GiB (inside the TOC, where a 0x00 byte stands: an
// unknown method): opening reads none of the TOC, a read holds a block's
// scratch, whatever the claims.
struct Hostile {
    static constexpr std::uint64_t SIZE = std::uint64_t{1} << 33;
    // The largest multiple of the 8-byte entry size that fits in 32 bits, which makes 536,870,911
    // entries.
    static constexpr std::uint32_t TOC_SIZE = 0xFFFFFFF8;
    // Works each byte out from its offset, so the 8 GiB take no memory. Bytes outside the header
    // and the TOC are 0, which leaves no trailer to be found after the TOC.
    static std::int64_t read_at(void* /*context*/, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t at = offset + i;
            std::uint8_t b = 0;
            if (at < 16) {
                const Bytes h = header(16, TOC_SIZE);
                b = h[static_cast<std::size_t>(at)];
            } else if (at < 16 + std::uint64_t{TOC_SIZE}) {
                // Every entry: {0x80000000, 0x7FFFFFFF}.
                const auto k = static_cast<unsigned>((at - 16) % 8);
                // Little-endian, byte by byte: 00 00 00 80 is the offset 0x80000000, FF FF FF 7F
                // the size 0x7FFFFFFF. The block's first byte falls on k = 0, since 0x80000000 -
                // 16 is a multiple of 8, and so reads as 0x00. The claimed block ends below 4 GiB,
                // inside the container, so its place is no reason to refuse it.
                b = k == 3 ? 0x80 : k < 4 ? 0x00 : k == 7 ? 0x7F : 0xFF;
            }
            buffer[i] = b;
        }
        return static_cast<std::int64_t>(size);
    }
};

TEST(Reader, HostileClaimsCostABlocksScratch) {
    if (!allocations_counted()) {
        GTEST_SKIP() << "a sanitizer's operator new: allocations are not counted";
    }
    lzpt_source* s = nullptr;
    ASSERT_EQ(lzpt_source_from_read_at(Hostile::read_at, Hostile::SIZE, nullptr, &s), LZPT_STATUS_OK);
    const SourcePtr source(s);
    // Taken after the source is made, so that only the open and the read are measured.
    const std::size_t before = allocated_bytes();
    lzpt_status status{};
    lzpt_failure failure{};
    const ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    lzpt_reader_info info{};
    lzpt_reader_info_get(r.get(), &info);
    EXPECT_EQ(info.block_count, Hostile::TOC_SIZE / 8);
    EXPECT_EQ(info.trailer, LZPT_TRAILER_NONE);
    // Byte 17 of block 1000, far enough in that a reader walking the TOC from its start would
    // show.
    const std::uint64_t at = std::uint64_t{1000} * BLOCK + 17;
    // Room for 64 blocks, so the read could go on after the first one; it must stop there with
    // nothing delivered.
    Bytes buffer(std::size_t{4} << 20);
    std::size_t got = 1;
    EXPECT_EQ(lzpt_reader_read(r.get(), at, buffer.data(), buffer.size(), &got, &failure), LZPT_STATUS_UNKNOWN_METHOD);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(failure.place, LZPT_AT_BLOCK);
    EXPECT_EQ(failure.block, 1000u);
    EXPECT_EQ(failure.method, 0x00);
    // The test's own buffer was allocated after `before` was taken, so it is deducted. Holding the
    // TOC of almost 4 GiB, or the 2 GiB that a block claims, would go far beyond the limit.
    const std::size_t used = allocated_bytes() - before - buffer.size();
    EXPECT_LT(used, std::size_t{2} << 20) << "bytes allocated to open and read";
}

}  // namespace

// Another writer's containers joined in a file: the first takes the rest of
// the file until lzpt_reader_find_end reads its TOC, then ends where it
// does; lzpt_source_holds tells whether anything follows.
TEST(Reader, ForeignJoinedContainersEndWhereTheirTocReaches) {
    // lzpt_pack writes no trailer and no footer, so nothing but the TOC tells where such a
    // container ends.
    const auto packed = [](const Bytes& input) {
        Bytes out(lzpt_pack_bound(input.size()));
        std::size_t size = 0;
        EXPECT_EQ(lzpt_pack(input.data(), input.size(), 1, out.data(), out.size(), &size), LZPT_STATUS_OK);
        out.resize(size);
        return out;
    };
    // Three blocks here against one in the second, so the two containers have different TOCs.
    const Bytes first = packed(text_like(2 * BLOCK + 7, 15));
    const Bytes joined = concat({first, packed(text_like(BLOCK, 16))});
    const ScratchDir dir;
    for (const From from : {From::File, From::Stream}) {
        SCOPED_TRACE(testing::PrintToString(from));
        Stream stream{};
        const SourcePtr source = source_of(from, joined, stream, dir);
        lzpt_status status{};
        lzpt_failure failure{};
        const ReaderPtr r = open(source.get(), LZPT_TRAILER_CHECK, &status, &failure);
        ASSERT_EQ(status, LZPT_STATUS_OK);
        lzpt_reader_info info{};
        lzpt_reader_info_get(r.get(), &info);
        // A stream is held as far as the TOC reaches at once.
        EXPECT_EQ(info.container_size, from == From::File ? joined.size() : first.size());
        // The size above is provisional while this is 0: from a file the reader has so far taken
        // all that follows as its own.
        EXPECT_EQ(info.end_known, from == From::File ? 0 : 1);
        // Needed for the file; for the stream the end is known already, and the call must succeed
        // without changing it.
        ASSERT_EQ(lzpt_reader_find_end(r.get(), &failure), LZPT_STATUS_OK);
        lzpt_reader_info_get(r.get(), &info);
        EXPECT_EQ(info.container_size, first.size());
        EXPECT_EQ(info.end_known, 1);
        int holds = -1;
        // Asks about the last byte and then the place just after it, to fix the edge: a byte at
        // the offset itself has to exist.
        ASSERT_EQ(lzpt_source_holds(source.get(), joined.size() - 1, &holds), LZPT_STATUS_OK);
        EXPECT_EQ(holds, 1);
        ASSERT_EQ(lzpt_source_holds(source.get(), joined.size(), &holds), LZPT_STATUS_OK);
        EXPECT_EQ(holds, 0);
    }
}

// What the TOC says of each block: its place, its claim, whether the
// container holds it, and its first chunk's method.
TEST(Reader, BlockInfoIsTheTocsWord) {
    Made m = made();
    // block 3 placed past the end
    put_le32(m.bytes, m.trailer_at - std::size_t{5} * 8 + std::size_t{3} * 8, 0xFFFFFF00);
    lzpt_source* s = nullptr;
    ASSERT_EQ(lzpt_source_from_memory(m.bytes.data(), m.bytes.size(), &s), LZPT_STATUS_OK);
    const SourcePtr source(s);
    lzpt_status status{};
    lzpt_failure failure{};
    const ReaderPtr r = open(source.get(), LZPT_TRAILER_IGNORE, &status, &failure);
    ASSERT_EQ(status, LZPT_STATUS_OK);
    struct Expected {
        std::uint32_t index;
        std::uint32_t offset;
        int within;
        int method;
    };
    const Expected cases[] = {
        {0, m.entries[0].block_offset, 1, LZPT_METHOD_LZ},
        {1, m.entries[1].block_offset, 1, LZPT_METHOD_STORED},
        {3, 0xFFFFFF00, 0, -1},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.index);
        lzpt_block_info info{};
        ASSERT_EQ(lzpt_reader_block_info(r.get(), e.index, &info), LZPT_STATUS_OK);
        EXPECT_EQ(info.offset, e.offset);
        EXPECT_EQ(info.compressed_size, m.entries[e.index].compressed_size);
        EXPECT_EQ(info.within, e.within);
        EXPECT_EQ(info.method, e.method);
    }
    lzpt_block_info info{};
    EXPECT_EQ(lzpt_reader_block_info(r.get(), 5, &info), LZPT_STATUS_BAD_ARGUMENT);
}
