// The library's calls over whole containers in memory: lzpt_pack_buffer
// writes what lzpt_writer writes, lzpt_restored_size tells what
// lzpt_restore_buffer restores, and both treat a buffer too small, bytes that
// are no container and a damaged container as lzpt_restore does.
#include "lzpt.h"
#include "support/container_builder.h"
#include "support/memory_output.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace lzpt_test;

namespace {

// Builds inputs of text and noise, packs them in memory, and checks the buffer calls against the
// writer, against lzpt_restore into a MemoryOutput, or against expected bytes. The helpers do the
// shared work: pack_buffer makes a container trimmed to its real size, and restore_buffer runs a
// restore and returns the status, the buffer, the reported size and the result record together.
// Output variables are mostly given a wrong value before a call, so that a call which leaves them
// alone fails the check. The damage test finds the bytes to flip by reading offsets out of the
// container itself.
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// What lzpt_writer writes of `input` at `level`, trailer on, into an output
// that cannot go back.
Bytes written(const Bytes& input, int level) { return written_by_writer(input, level); }

// Packs into a buffer of the bound, then cuts it to the size reported. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value; if packing fails, the
// caller goes on with whatever size was left.
Bytes pack_buffer(const Bytes& input, int level) {
    Bytes out(lzpt_pack_buffer_bound(input.size()));
    std::size_t size = 0;
    EXPECT_EQ(lzpt_pack_buffer(input.data(), input.size(), level, out.data(), out.size(), &size), LZPT_STATUS_OK);
    out.resize(size);
    return out;
}

// Starts from the library's defaults and overrides just these three fields, so the other options
// keep what lzpt_restore_options_init gave them.
lzpt_restore_options options_with(unsigned threads, lzpt_trailer_use trailer = LZPT_TRAILER_CHECK, int salvage = 0) {
    lzpt_restore_options o;
    lzpt_restore_options_init(&o);
    o.threads = threads;
    o.trailer = trailer;
    o.salvage = salvage;
    return o;
}

// A restore into a buffer of `capacity` bytes, each 0xA5 to begin with.
struct Restored {
    lzpt_status status;
    Bytes bytes;  // the whole buffer
    // The size the call reports, which may be less than bytes.size(): a failed restore can leave
    // it 0 with a full-length buffer.
    std::size_t size;
    lzpt_restore_result result;
};

// Keeps the buffer at its full capacity, untrimmed, so that a caller can also look at bytes the
// restore should not have touched.
Restored restore_buffer(const Bytes& container, std::size_t capacity, const lzpt_restore_options& options) {
    Restored r{};
    r.bytes.assign(capacity, 0xA5);
    // This is the record's own size in bytes, not a count of restored data. The braces above
    // zeroed it, so it has to be set before the call.
    r.result.size = sizeof r.result;
    // Not 0, so that a size of 0 after a failure shows that the call cleared it.
    r.size = 1;
    r.status = lzpt_restore_buffer(container.data(), container.size(), r.bytes.data(), r.bytes.size(), &r.size,
                                   &options, &r.result);
    return r;
}

// The first `size` bytes of b. The size must not be above b.size(), or the iterator runs past the
// end.
Bytes head(const Bytes& b, std::size_t size) { return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size)}; }

// Reads four bytes, lowest first: 10 00 01 00 gives 0x00010010, or 65,552. Each byte is widened to
// 32 unsigned bits before its shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The caller keeps at + 3 inside b.
std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Text, and noise (stored chunks) from the second block on.
Bytes input_of(std::size_t size) {
    Bytes b = text_like(size, 31);
    // Without this test, size - BLOCK would wrap to a huge unsigned value for short inputs. For
    // BLOCK + 1 the noise is a single byte.
    if (size > BLOCK) {
        const Bytes n = noise(size - BLOCK, 32);
        std::copy(n.begin(), n.end(), b.begin() + BLOCK);
    }
    return b;
}

struct SizeCase {
    const char* name;
    std::size_t size;
    int level;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// Sizes on both sides of a block's edge, and the empty input. The last one fills three blocks and
// puts 100 bytes in a fourth, so it has both whole blocks and a padded one.
const SizeCase SIZES[] = {
    {"Empty", 0, 6},
    {"OneByte", 1, 6},
    {"BlockLessOne", BLOCK - 1, 1},
    {"Block", BLOCK, 6},
    {"BlockAndOne", BLOCK + 1, 9},
    {"Blocks", 3 * BLOCK + 100, 6},
};

class BufferSizes : public testing::TestWithParam<SizeCase> {};

// Packed as lzpt_writer packs, into a buffer of the bound or of the exact
// size and not one byte less; restored to exactly the input, its size told
// beforehand, into a buffer of that size and not one byte less.
TEST_P(BufferSizes, RoundTripsAsTheWriterWrites) {
    const Bytes input = input_of(GetParam().size);
    const int level = GetParam().level;
    const Bytes container = pack_buffer(input, level);
    EXPECT_TRUE(container == written(input, level));
    EXPECT_GE(lzpt_pack_buffer_bound(input.size()), container.size());

    // A second pack with no room to spare: the call must accept a capacity equal to the
    // container's size, not demand the bound.
    Bytes exact(container.size());
    std::size_t size = 0;
    EXPECT_EQ(lzpt_pack_buffer(input.data(), input.size(), level, exact.data(), exact.size(), &size), LZPT_STATUS_OK);
    EXPECT_TRUE(exact == container);
    size = 1;
    // The buffer really has the last byte; only the capacity passed is one less, so the refusal
    // comes from the capacity alone.
    EXPECT_EQ(lzpt_pack_buffer(input.data(), input.size(), level, exact.data(), exact.size() - 1, &size),
              LZPT_STATUS_DST_TOO_SMALL);
    EXPECT_EQ(size, 0u);

    std::uint64_t told = 1;
    // Starts as the opposite of the expected kind, so the check below passes only if the call sets
    // it.
    lzpt_size_kind kind = LZPT_SIZE_AT_MOST;
    ASSERT_EQ(lzpt_restored_size(container.data(), container.size(), nullptr, &told, &kind), LZPT_STATUS_OK);
    EXPECT_EQ(told, input.size());
    EXPECT_EQ(kind, LZPT_SIZE_EXACT);

    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        const Restored r = restore_buffer(container, input.size(), options_with(threads));
        EXPECT_EQ(r.status, LZPT_STATUS_OK);
        EXPECT_EQ(r.size, input.size());
        EXPECT_TRUE(r.bytes == input);
        EXPECT_EQ(r.result.failure.place, LZPT_AT_NOTHING);
        EXPECT_EQ(r.result.restored, input.size());
        // An empty input has no size one byte smaller: input.size() - 1 would wrap around.
        if (!input.empty()) {
            const Restored short_one = restore_buffer(container, input.size() - 1, options_with(threads));
            EXPECT_EQ(short_one.status, LZPT_STATUS_DST_TOO_SMALL);
            EXPECT_EQ(short_one.size, 0u);
            EXPECT_EQ(short_one.result.failure.status, LZPT_STATUS_DST_TOO_SMALL);
            EXPECT_EQ(short_one.result.failure.place, LZPT_AT_WRITE);
            // The failure names the block holding the first byte that does not fit. For BLOCK + 1
            // bytes the capacity is 65,536, and 65,536 / 65,536 is block 1; for exactly one block,
            // 65,535 / 65,536 is block 0.
            EXPECT_EQ(short_one.result.failure.block, (input.size() - 1) / BLOCK);
            // Even blocks that would fit are left unwritten. In the largest case three whole
            // blocks have room, yet the buffer must still be all 0xA5.
            EXPECT_TRUE(short_one.bytes == Bytes(input.size() - 1, 0xA5)) << "nothing written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferSizes, testing::ValuesIn(SIZES),
                         [](const testing::TestParamInfo<SizeCase>& p) { return p.param.name; });

// Without a trailer (lzpt_pack's bare format, or a trailer ignored) the
// original size is unknown: every block whole, padding included, told as a
// bound and restored.
TEST(BufferCalls, WithoutTrailerWholeBlocks) {
    // One byte over a block, so the second block holds one byte of data and 65,535 of padding.
    const Bytes input = input_of(BLOCK + 1);
    Bytes bare(lzpt_pack_bound(input.size()));
    std::size_t size = 0;
    ASSERT_EQ(lzpt_pack(input.data(), input.size(), 6, bare.data(), bare.size(), &size), LZPT_STATUS_OK);
    bare.resize(size);
    Bytes padded = input;
    // The padding a restore without the original size hands back is zeros, up to the end of the
    // second block.
    padded.resize(2 * BLOCK, 0);
    // The cases below keep a pointer to this, so it has to outlive them.
    const lzpt_restore_options ignoring = options_with(1, LZPT_TRAILER_IGNORE);
    const struct {
        const char* name;
        Bytes container;
        const lzpt_restore_options* options;
    } cases[] = {{"bare", bare, nullptr}, {"trailer ignored", pack_buffer(input, 6), &ignoring}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t told = 0;
        lzpt_size_kind kind = LZPT_SIZE_EXACT;
        ASSERT_EQ(lzpt_restored_size(c.container.data(), c.container.size(), c.options, &told, &kind), LZPT_STATUS_OK);
        EXPECT_EQ(told, 2 * BLOCK);
        EXPECT_EQ(kind, LZPT_SIZE_AT_MOST);
        // The null options of the bare case reach lzpt_restored_size as they are, but
        // restore_buffer takes a reference, so here they are replaced by defaults with 0 threads.
        const Restored r = restore_buffer(c.container, 2 * BLOCK, c.options != nullptr ? *c.options : options_with(0));
        EXPECT_EQ(r.status, LZPT_STATUS_OK);
        EXPECT_EQ(r.size, 2 * BLOCK);
        EXPECT_TRUE(r.bytes == padded);
    }
}

TEST(BufferCalls, RefusesWhatIsNoContainer) {
    const struct {
        const char* name;
        Bytes bytes;
        lzpt_status status;
    } cases[] = {
        {"text", text_bytes("hello, world: no container here"), LZPT_STATUS_BAD_MAGIC},
        {"header cut short", hex("54 50 5A 4C 00 00 00 00"), LZPT_STATUS_BAD_TOC},
        {"TOC past the end", header(16, 64), LZPT_STATUS_BAD_TOC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values a refusal must replace: the size goes to 0 and the kind
        // to LZPT_SIZE_AT_MOST.
        std::uint64_t told = 1;
        lzpt_size_kind kind = LZPT_SIZE_EXACT;
        EXPECT_EQ(lzpt_restored_size(c.bytes.data(), c.bytes.size(), nullptr, &told, &kind), c.status);
        EXPECT_EQ(told, 0u);
        EXPECT_EQ(kind, LZPT_SIZE_AT_MOST);
        const Restored r = restore_buffer(c.bytes, BLOCK, options_with(1));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.result.failure.status, c.status);
        EXPECT_EQ(r.result.failure.place, LZPT_AT_HEADER);
    }
}

// A damaged block or trailer: the status, failure record and restored bytes
// of lzpt_restore into memory, on any thread count; the bytes before the
// failing block are in the buffer.
TEST(BufferCalls, DamagedContainerFailsAsRestoreDoes) {
    const Bytes input = input_of(3 * BLOCK + 100);
    const Bytes good = pack_buffer(input, 6);
    // The header's word at byte 8 is the offset of the TOC, and the word at byte 12 is the TOC's
    // length.
    const std::size_t toc_at = le32_at(good, 8);
    Bytes bad_block = good;
    // The word 8 bytes into the TOC is where block 1 starts, and 40 bytes on lies in its stored
    // noise. Flipping a bit there changes data but not the chunk's structure, so the damage shows
    // as a checksum failure rather than a decoding error.
    bad_block[le32_at(good, toc_at + 8) + 40] ^= 0x10;  // block 1, noise: a stored chunk's byte
    Bytes bad_trailer = good;
    // The trailer follows the TOC, so the TOC's offset plus its length is where it begins.
    bad_trailer[toc_at + le32_at(good, 12) + 9] ^= 0x01;  // the original size
    const struct {
        const char* name;
        const Bytes* container;
        lzpt_restore_options options;
        lzpt_status status;
        // Bytes expected in the output. A bad block 1 leaves just block 0, with four threads as
        // with one. Salvaging a block keeps the input's size, as the trailer is intact; salvaging
        // a bad trailer loses that size and gives four whole blocks.
        std::size_t restored;
    } cases[] = {
        {"block", &bad_block, options_with(1), LZPT_STATUS_CHECKSUM, BLOCK},
        {"block, 4 threads", &bad_block, options_with(4), LZPT_STATUS_CHECKSUM, BLOCK},
        {"block salvaged", &bad_block, options_with(4, LZPT_TRAILER_CHECK, 1), LZPT_STATUS_OK, input.size()},
        {"trailer", &bad_trailer, options_with(1), LZPT_STATUS_BAD_TRAILER, 0},
        {"trailer salvaged", &bad_trailer, options_with(1, LZPT_TRAILER_SALVAGE), LZPT_STATUS_OK, 4 * BLOCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryOutput memory;
        const lzpt_output output = output_to(memory, true);
        lzpt_source* source = nullptr;
        ASSERT_EQ(lzpt_source_from_memory(c.container->data(), c.container->size(), &source), LZPT_STATUS_OK);
        lzpt_restore_result expected{};
        expected.size = sizeof expected;
        EXPECT_EQ(lzpt_restore(source, &output, &c.options, &expected), c.status);
        // Freed before the ASSERT below, which would leave the test at once and leak the source.
        lzpt_source_free(source);
        ASSERT_EQ(memory.bytes.size(), c.restored);

        // Four blocks hold the largest of these restores, so a lack of room cannot be what fails.
        const Restored r = restore_buffer(*c.container, 4 * BLOCK, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.size, c.restored);
        EXPECT_EQ(r.result.failure.status, expected.failure.status);
        EXPECT_EQ(r.result.failure.place, expected.failure.place);
        EXPECT_EQ(r.result.failure.block, expected.failure.block);
        EXPECT_EQ(r.result.failure.system_error, expected.failure.system_error);
        EXPECT_EQ(r.result.restored, expected.restored);
        EXPECT_EQ(r.result.damaged_blocks, expected.damaged_blocks);
        EXPECT_TRUE(head(r.bytes, r.size) == memory.bytes);
        std::uint64_t told = 0;
        lzpt_size_kind kind = LZPT_SIZE_EXACT;
        // A damaged block does not keep the size from being told; a damaged trailer does, unless
        // the options salvage it.
        EXPECT_EQ(lzpt_restored_size(c.container->data(), c.container->size(), &c.options, &told, &kind),
                  c.status == LZPT_STATUS_BAD_TRAILER ? LZPT_STATUS_BAD_TRAILER : LZPT_STATUS_OK);
    }
}

// Each refused call has one null pointer and is otherwise usable, with a nonzero length beside a
// null buffer. Outputs that were passed must still be cleared.
TEST(BufferCalls, NullPointersAreRefused) {
    const Bytes container = pack_buffer(input_of(100), 1);
    Bytes out(BLOCK);
    std::size_t size = 1;
    std::uint64_t told = 1;
    lzpt_size_kind kind = LZPT_SIZE_EXACT;
    EXPECT_EQ(lzpt_pack_buffer(nullptr, 1, 1, out.data(), out.size(), &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_pack_buffer(out.data(), 1, 1, nullptr, 1, &size), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_pack_buffer(out.data(), 1, 1, out.data(), out.size(), nullptr), LZPT_STATUS_BAD_ARGUMENT);
    // The last call was given no size to write, so the 0 comes from the calls before it.
    EXPECT_EQ(size, 0u);
    size = 1;
    EXPECT_EQ(lzpt_restore_buffer(nullptr, 1, out.data(), out.size(), &size, nullptr, nullptr),
              LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_restore_buffer(container.data(), container.size(), nullptr, 1, &size, nullptr, nullptr),
              LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(lzpt_restore_buffer(container.data(), container.size(), out.data(), out.size(), nullptr, nullptr,
                                  nullptr),
              LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_restored_size(nullptr, 1, nullptr, &told, &kind), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_restored_size(container.data(), container.size(), nullptr, nullptr, &kind),
              LZPT_STATUS_BAD_ARGUMENT);
    // Likewise the 0 here is the work of the first lzpt_restored_size call, as the second got a
    // null in its place.
    EXPECT_EQ(told, 0u);
    EXPECT_EQ(kind, LZPT_SIZE_AT_MOST);
    // Nothing to read and nowhere to write: a container of no blocks.
    const Bytes empty = pack_buffer({}, 6);
    // A null output is accepted here because its capacity is 0; with a capacity of 1, above, it
    // was refused.
    EXPECT_EQ(lzpt_restore_buffer(empty.data(), empty.size(), nullptr, 0, &size, nullptr, nullptr), LZPT_STATUS_OK);
    EXPECT_EQ(size, 0u);
}

}  // namespace
