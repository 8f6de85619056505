// The push decoder (lzpt_push_decode): containers that lzpt_writer writes,
// pushed in pieces of every size and taken out through small buffers (or
// written by the decoder to an output of its own), give the original
// exactly; joined containers one after the other; every fault
// that lzpt_restore finds with the trailer checked is found, named as it
// names it, with only the blocks before it given out; every cut fails.
#include "lzpt.h"
#include "lzpt_trailer.h"
#include "support/alloc_count.h"
#include "support/container_builder.h"
#include "support/memory_output.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// `input` as lzpt writes it, through the library's writer.
Bytes written(const Bytes& input, int level = 1) { return written_by_writer(input, level); }

std::size_t trailer_at(const Bytes& c) { return std::size_t{le32_at(c, 8)} + le32_at(c, 12); }
std::size_t entry_at(const Bytes& c, std::uint32_t index) { return le32_at(c, 8) + std::size_t{8} * index; }

// Rewrites the trailer's own checksum after a change to its fields.
void reseal_trailer(Bytes& c) {
    const std::size_t at = trailer_at(c);
    const std::size_t own = at + TRAILER_HEAD_SIZE + std::size_t{8} * (le32_at(c, 12) / 8);
    const std::uint64_t sum = checksum_of(c.data() + at, own - at);
    for (int i = 0; i < 8; ++i) {
        c[own + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
}

struct Outcome {
    lzpt_status status = LZPT_STATUS_OK;  // of the first failing call, else of lzpt_push_decoder_end
    lzpt_failure failure{};
    Bytes out;
    std::vector<std::size_t> ends;  // input taken at each container's end
    lzpt_push_info info{};
};

// Room 0: the decoder writes to an output of its own (lzpt_push_options).
constexpr std::size_t TO_OUTPUT = 0;

// An output that keeps what it is given and counts its calls; it refuses
// call `refuse_call` (counted from 0), leaving errno ENOSPC.
struct CountingOutput {
    Bytes bytes;
    std::size_t calls = 0;
    std::size_t refuse_call = SIZE_MAX;
};

int count_write(void* context, const std::uint8_t* data, std::size_t size) {
    auto& o = *static_cast<CountingOutput*>(context);
    if (o.calls++ == o.refuse_call) {
        errno = ENOSPC;
        return -1;
    }
    o.bytes.insert(o.bytes.end(), data, data + size);
    return 0;
}

// Pushes `stream` in pieces of `piece` bytes, taking output through a
// buffer of `room` bytes (or with TO_OUTPUT, from `sink`, a CountingOutput
// of the test's own when null), then ends the input, on a decoder of
// `threads` (1: lzpt_push_decoder_new's, unless it writes to an output;
// more: calls with no input give what is still decoding before the end).
Outcome push(const Bytes& stream, std::size_t piece, std::size_t room, unsigned threads = 1,
             CountingOutput* sink = nullptr) {
    Outcome o;
    lzpt_push_decoder* d = nullptr;
    CountingOutput own;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = sink != nullptr ? sink : &own;
    output.write = count_write;
    if (threads == 1 && room != TO_OUTPUT) {
        EXPECT_EQ(lzpt_push_decoder_new(&d), LZPT_STATUS_OK);
    } else {
        lzpt_push_options options;
        lzpt_push_options_init(&options);
        options.threads = threads;
        options.output = room == TO_OUTPUT ? &output : nullptr;
        EXPECT_EQ(lzpt_push_decoder_new_ex(&options, &d), LZPT_STATUS_OK);
    }
    Bytes buffer(room);
    // A decoder that writes is given no room.
    const bool writes = room == TO_OUTPUT;
    std::size_t at = 0;
    bool failed = false;
    while (!failed) {
        const std::size_t n = std::min(piece, stream.size() - at);
        lzpt_in_buffer in{stream.data() + at, n, 0};
        lzpt_out_buffer out{buffer.data(), room, 0};
        do {
            out.pos = 0;
            int ended = 0;
            o.status = lzpt_push_decode(d, &in, writes ? nullptr : &out, &ended, &o.failure);
            o.out.insert(o.out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out.pos));
            if (ended != 0) {
                o.ends.push_back(at + in.pos);
            }
            failed = o.status != LZPT_STATUS_OK;
        } while (!failed && (in.pos < in.size || (!writes && out.pos == out.size)));
        at += in.pos;
        if (at == stream.size()) {
            break;
        }
    }
    lzpt_in_buffer none{stream.data(), 0, 0};
    lzpt_out_buffer out{buffer.data(), room, room};
    for (bool first = true; !failed && threads > 1 && (first || (!writes && out.pos == out.size)); first = false) {
        out.pos = 0;
        int ended = 0;
        o.status = lzpt_push_decode(d, &none, writes ? nullptr : &out, &ended, &o.failure);
        o.out.insert(o.out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out.pos));
        EXPECT_EQ(ended, 0);  // every container's end came with its last input
        failed = o.status != LZPT_STATUS_OK;
    }
    if (!failed) {
        o.status = lzpt_push_decoder_end(d, &o.failure);
    }
    EXPECT_EQ(o.failure.status, o.status);
    o.info.size = sizeof o.info;
    lzpt_push_decoder_info(d, &o.info);
    lzpt_push_decoder_free(d);
    if (writes) {
        o.out = static_cast<CountingOutput*>(output.context)->bytes;
    }
    return o;
}

Bytes sample(std::size_t size) { return text_like(size, static_cast<std::uint32_t>(size)); }

// What every level writes streams: each block ends where its chunks end,
// whatever the parser chose (stored and LZ chunks mixed, a match at the
// block's very end, a literal last), for blocks of text, noise, runs and
// text with noise inside.
TEST(PushDecoder, RestoresEveryLevelsContainers) {
    Bytes mixed = sample(4 * BLOCK);
    for (std::size_t at = 1000; at + 3000 < mixed.size(); at += 20000) {
        const Bytes n = noise(1500 + at % 1700, static_cast<std::uint32_t>(at));
        std::copy(n.begin(), n.end(), mixed.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const Bytes input = concat({sample(BLOCK), noise(BLOCK, 5), runs(BLOCK, 6), mixed, sample(BLOCK - 1)});
    for (int level = LZPT_LEVEL_MIN; level <= LZPT_LEVEL_MAX; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Bytes c = written(input, level);
        for (const std::size_t piece : {std::size_t{7}, c.size()}) {
            const Outcome o = push(c, piece, BLOCK);
            EXPECT_EQ(o.status, LZPT_STATUS_OK) << lzpt_status_string(o.status) << " block " << o.failure.block;
            EXPECT_TRUE(o.out == input);
        }
    }
}

// Pieces of 1 and 7 bytes, a block, and everything at once, through output
// buffers of 1 byte, of 1,000 and of a block: the original, one end, the
// input all taken.
TEST(PushDecoder, RestoresEveryPieceSize) {
    const struct {
        const char* name;
        Bytes input;
    } inputs[] = {
        {"empty", {}},
        {"one byte", sample(1)},
        {"a block less one", sample(BLOCK - 1)},
        {"a block", sample(BLOCK)},
        {"three blocks and a bit", sample(3 * BLOCK + 100)},
        {"noise: stored blocks", noise(2 * BLOCK + 7, 3)},
        {"runs", runs(2 * BLOCK, 4)},
    };
    for (const auto& k : inputs) {
        const Bytes c = written(k.input);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, BLOCK, c.size()}) {
            for (const std::size_t room : {std::size_t{1}, std::size_t{1000}, BLOCK}) {
                if (piece == 1 && room == 1 && k.input.size() > 2 * BLOCK) {
                    continue;  // 1-byte pieces and 1-byte output meet in the smaller cases
                }
                SCOPED_TRACE(testing::Message() << k.name << ", pieces of " << piece << ", room " << room);
                const Outcome o = push(c, piece, room);
                EXPECT_EQ(o.status, LZPT_STATUS_OK) << lzpt_status_string(o.status) << " block " << o.failure.block;
                EXPECT_TRUE(o.out == k.input);
                EXPECT_EQ(o.ends, std::vector<std::size_t>{c.size()});
                EXPECT_EQ(o.info.taken, c.size());
                EXPECT_EQ(o.info.given, k.input.size());
                EXPECT_EQ(o.info.trailer, LZPT_TRAILER_NONE);  // ready for the next container
            }
        }
    }
}

bool same_outcome(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.failure.status == b.failure.status && a.failure.place == b.failure.place &&
           a.failure.block == b.failure.block && a.failure.method == b.failure.method && a.out == b.out &&
           a.ends == b.ends && a.info.taken == b.info.taken && a.info.given == b.info.given &&
           a.info.blocks_found == b.info.blocks_found && a.info.trailer == b.info.trailer;
}

// A block is decoded straight from the piece it lies in, and across a seam
// between pieces by the scan, which hands it back to the decoder once a
// whole LZ group is at hand again: however the bytes are cut, intact or
// damaged (a bit flipped at places all over an LZ block, a stored block and
// a short block), the outcome is the one of the container pushed whole,
// down to where a failing block's bytes stop being taken.
TEST(PushDecoder, SameOutcomeHoweverCut) {
    const Bytes input = concat({sample(BLOCK), noise(BLOCK, 9), runs(300, 4)});
    const Bytes c = written(input);
    const Outcome whole = push(c, c.size(), BLOCK);
    ASSERT_EQ(whole.status, LZPT_STATUS_OK);
    ASSERT_TRUE(whole.out == input);
    for (std::size_t piece = 1; piece <= 41; ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(same_outcome(push(c, piece, BLOCK), whole));
    }
    const std::size_t step = c.size() / 293;
    for (std::size_t at = LZPT_HEADER_SIZE; at < c.size(); at += step) {
        Bytes damaged = c;
        damaged[at] ^= static_cast<std::uint8_t>(1U << (at % 8));
        const Outcome expected = push(damaged, damaged.size(), BLOCK);
        for (const std::size_t piece : {std::size_t{3}, std::size_t{19}, std::size_t{20}, std::size_t{4093}}) {
            SCOPED_TRACE(testing::Message() << "bit flipped at " << at << ", pieces of " << piece);
            EXPECT_TRUE(same_outcome(push(damaged, piece, BLOCK), expected));
        }
    }
}

// Joined containers one after the other, each end told where it is, an
// empty one among them; a call stops at a container's end.
TEST(PushDecoder, JoinedContainers) {
    const Bytes a = sample(BLOCK + 10);
    const Bytes b = runs(300, 5);
    const Bytes ca = written(a);
    const Bytes cb = written(b);
    const Bytes ce = written({});
    const Bytes all = concat({ca, ce, cb, ca});
    const Bytes restored = concat({a, b, a});
    for (const std::size_t piece : {std::size_t{7}, all.size()}) {
        SCOPED_TRACE(piece);
        const Outcome o = push(all, piece, BLOCK);
        EXPECT_EQ(o.status, LZPT_STATUS_OK);
        EXPECT_TRUE(o.out == restored);
        EXPECT_EQ(o.ends,
                  (std::vector<std::size_t>{ca.size(), ca.size() + ce.size(), all.size() - ca.size(), all.size()}));
        EXPECT_EQ(o.info.containers, 4u);
    }
}

struct Fault {
    const char* name;
    void (*apply)(Bytes& c);
    lzpt_status status;
    lzpt_failure_place place;
    std::uint32_t block;
    lzpt_trailer_state trailer;  // after the failure
    std::size_t given;           // output bytes given before it
};

// A container of three blocks of text (LZ) with a stored block between:
// block 1 is noise.
const Bytes& three_blocks() {
    static const Bytes input = concat({sample(BLOCK), noise(BLOCK, 9), sample(BLOCK - 5)});
    return input;
}

const Fault FAULTS[] = {
    {"LiteralOfTheSecondBlock", [](Bytes& c) { c[le32_at(c, entry_at(c, 1)) + 1000] ^= 0x10; }, LZPT_STATUS_CHECKSUM,
     LZPT_AT_BLOCK, 1, LZPT_TRAILER_OK, 2 * BLOCK},
    {"UnknownMethod", [](Bytes& c) { c[16] = 0x33; }, LZPT_STATUS_UNKNOWN_METHOD, LZPT_AT_BLOCK, 0, LZPT_TRAILER_NONE,
     0},
    {"TocOffsetInsideTheLastBlock", [](Bytes& c) { put_le32(c, 8, le32_at(c, 8) - 100); }, LZPT_STATUS_SHORT_BLOCK,
     LZPT_AT_BLOCK, 2, LZPT_TRAILER_NONE, 2 * BLOCK},
    {"EntrySizeOneMore", [](Bytes& c) { put_le32(c, entry_at(c, 1) + 4, le32_at(c, entry_at(c, 1) + 4) + 1); },
     LZPT_STATUS_BAD_TOC, LZPT_AT_TOC, 1, LZPT_TRAILER_OK, 2 * BLOCK},
    {"EntryOffsetPastTheEnd", [](Bytes& c) { put_le32(c, entry_at(c, 2), 0x7FFFFFF0); }, LZPT_STATUS_BAD_BLOCK,
     LZPT_AT_BLOCK, 2, LZPT_TRAILER_OK, 2 * BLOCK},
    {"EntriesSwapped",
     [](Bytes& c) {
         const Bytes first(c.begin() + static_cast<std::ptrdiff_t>(entry_at(c, 0)),
                           c.begin() + static_cast<std::ptrdiff_t>(entry_at(c, 1)));
         std::copy(c.begin() + static_cast<std::ptrdiff_t>(entry_at(c, 1)),
                   c.begin() + static_cast<std::ptrdiff_t>(entry_at(c, 2)),
                   c.begin() + static_cast<std::ptrdiff_t>(entry_at(c, 0)));
         std::copy(first.begin(), first.end(), c.begin() + static_cast<std::ptrdiff_t>(entry_at(c, 1)));
     },
     LZPT_STATUS_BAD_TOC, LZPT_AT_TOC, 0, LZPT_TRAILER_OK, 2 * BLOCK},
    {"BlockChecksumInTheTrailer", [](Bytes& c) { c[trailer_at(c) + TRAILER_HEAD_SIZE + 8] ^= 0x01; },
     LZPT_STATUS_BAD_TRAILER, LZPT_AT_TRAILER, 0, LZPT_TRAILER_DAMAGED, 2 * BLOCK},
    {"BlockChecksumResealed",
     [](Bytes& c) {
         c[trailer_at(c) + TRAILER_HEAD_SIZE + 16] ^= 0x01;
         reseal_trailer(c);
     },
     LZPT_STATUS_CHECKSUM, LZPT_AT_BLOCK, 2, LZPT_TRAILER_OK, 2 * BLOCK},
    {"WholeChecksumResealed",
     [](Bytes& c) {
         c[trailer_at(c) + 16] ^= 0x01;
         reseal_trailer(c);
     },
     LZPT_STATUS_CHECKSUM, LZPT_AT_END, 3, LZPT_TRAILER_OK, 2 * BLOCK},
    {"OriginalSizeBeyondTheBlocks",
     [](Bytes& c) {
         put_le32(c, trailer_at(c) + 8, 3 * BLOCK + 1);
         reseal_trailer(c);
     },
     LZPT_STATUS_BAD_TRAILER, LZPT_AT_TRAILER, 0, LZPT_TRAILER_DAMAGED, 2 * BLOCK},
    {"TrailerMagic", [](Bytes& c) { c[trailer_at(c)] ^= 0x01; }, LZPT_STATUS_BAD_TRAILER, LZPT_AT_TRAILER, 0,
     LZPT_TRAILER_MISSING, 2 * BLOCK},
    {"FooterByte", [](Bytes& c) { c[c.size() - 12] ^= 0x01; }, LZPT_STATUS_BAD_TRAILER, LZPT_AT_TRAILER, 0,
     LZPT_TRAILER_FOOTER_DAMAGED, 2 * BLOCK},
    {"TocSizeOneEntryMore", [](Bytes& c) { put_le32(c, 12, le32_at(c, 12) + 8); }, LZPT_STATUS_BAD_TRAILER,
     LZPT_AT_TRAILER, 0, LZPT_TRAILER_MISSING, 2 * BLOCK},
    {"TocSizeOneEntryLess", [](Bytes& c) { put_le32(c, 12, le32_at(c, 12) - 8); }, LZPT_STATUS_BAD_TRAILER,
     LZPT_AT_TRAILER, 0, LZPT_TRAILER_MISSING, BLOCK},
    {"NoMark", [](Bytes& c) { c[5] = 0; }, LZPT_STATUS_NOT_STREAMABLE, LZPT_AT_HEADER, 0, LZPT_TRAILER_NONE, 0},
    {"NotAContainer", [](Bytes& c) { c[0] = 'X'; }, LZPT_STATUS_BAD_MAGIC, LZPT_AT_HEADER, 0, LZPT_TRAILER_NONE, 0},
    {"TocInTheHeader", [](Bytes& c) { put_le32(c, 8, 8); }, LZPT_STATUS_BAD_TOC, LZPT_AT_HEADER, 0, LZPT_TRAILER_NONE,
     0},
};

class PushFaults : public testing::TestWithParam<Fault> {};

// Found in any piece size, named, and only the whole blocks before it given
// or written (the last block waits for every check).
TEST_P(PushFaults, AreFoundAndNamed) {
    const Fault& f = GetParam();
    Bytes c = written(three_blocks());
    f.apply(c);
    const struct {
        std::size_t piece;
        unsigned threads;
        std::size_t room;
    } ways[] = {{7, 1, 1000},        {c.size(), 1, 1000}, {7, 3, 1000},
                {c.size(), 2, 1000}, {7, 1, TO_OUTPUT},   {c.size(), 3, TO_OUTPUT}};
    for (const auto& [piece, threads, room] : ways) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", threads " << threads << ", room " << room);
        const Outcome o = push(c, piece, room, threads);
        EXPECT_EQ(o.status, f.status) << lzpt_status_string(o.status);
        EXPECT_EQ(o.failure.place, f.place);
        EXPECT_EQ(o.failure.block, f.block);
        EXPECT_EQ(o.info.trailer, f.trailer);
        EXPECT_EQ(o.out.size(), f.given);
        // A damaged block is given out before its checksum is read: those
        // before it are the original's.
        const std::size_t intact = f.status == LZPT_STATUS_CHECKSUM && f.place == LZPT_AT_BLOCK
                                       ? std::size_t{f.block} * BLOCK
                                       : o.out.size();
        EXPECT_TRUE(
            std::equal(o.out.begin(), o.out.begin() + static_cast<std::ptrdiff_t>(intact), three_blocks().begin()));
        EXPECT_TRUE(o.ends.empty());
    }
    // The block's method byte is told.
    if (f.status == LZPT_STATUS_UNKNOWN_METHOD) {
        EXPECT_EQ(push(c, c.size(), BLOCK).failure.method, 0x33);
    }
    // Nothing past the mark is taken from a container without one.
    if (f.status == LZPT_STATUS_NOT_STREAMABLE) {
        EXPECT_EQ(push(c, 1, BLOCK).info.taken, 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PushFaults, testing::ValuesIn(FAULTS),
                         [](const auto& test) { return std::string(test.param.name); });

// A stream cut anywhere fails at its end, with the status a restore of the
// cut container gives; what was given is the original's start.
TEST(PushDecoder, EveryCutFails) {
    const Bytes input = concat({sample(BLOCK), sample(700)});
    const Bytes c = written(input);
    const std::size_t trailer = trailer_at(c);
    for (std::size_t cut = 0; cut < c.size();
         cut += cut < 40 || cut + 200 > c.size() ? std::size_t{1} : std::size_t{97}) {
        SCOPED_TRACE(cut);
        const Outcome o = push(Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(cut)), 4096, BLOCK);
        const lzpt_status expected = cut < 4         ? LZPT_STATUS_BAD_MAGIC
                                     : cut < trailer ? LZPT_STATUS_BAD_TOC
                                                     : LZPT_STATUS_BAD_TRAILER;
        EXPECT_EQ(o.status, expected) << lzpt_status_string(o.status);
        const lzpt_trailer_state state = cut < trailer                  ? LZPT_TRAILER_NONE
                                         : cut < trailer + 4            ? LZPT_TRAILER_MISSING
                                         : cut < c.size() - FOOTER_SIZE ? LZPT_TRAILER_DAMAGED
                                                                        : LZPT_TRAILER_FOOTER_DAMAGED;
        EXPECT_EQ(o.info.trailer, state);
        EXPECT_EQ(o.out.size(), cut >= le32_at(c, entry_at(c, 1)) ? BLOCK : 0u);
        EXPECT_TRUE(std::equal(o.out.begin(), o.out.end(), input.begin()));
    }
    // And a container cut after one that ended.
    const Outcome o = push(concat({c, Bytes(c.begin(), c.end() - 1)}), c.size(), BLOCK);
    EXPECT_EQ(o.status, LZPT_STATUS_BAD_TRAILER);
    EXPECT_EQ(o.ends, std::vector<std::size_t>{c.size()});
    EXPECT_EQ(o.info.container_start, c.size());
}

// Whatever a flipped bit does, the push decoder fails or gives the original,
// and fails whenever lzpt_restore with the trailer checked does.
TEST(PushDecoder, FailsWheneverTheRestoreDoes) {
    const Bytes input = concat({runs(BLOCK, 6), text_like(2000, 7)});
    const Bytes c = written(input, 6);
    for (std::size_t at = 0; at < c.size(); ++at) {
        Bytes damaged = c;
        damaged[at] ^= static_cast<std::uint8_t>(1U << (at % 8));
        SCOPED_TRACE(at);
        lzpt_source* source = nullptr;
        ASSERT_EQ(lzpt_source_from_memory(damaged.data(), damaged.size(), &source), LZPT_STATUS_OK);
        MemoryOutput sink;
        const lzpt_output output = output_to(sink, false);
        const lzpt_status restored = lzpt_restore(source, &output, nullptr, nullptr);
        lzpt_source_free(source);
        const Outcome o = push(damaged, 512, BLOCK);
        if (o.status == LZPT_STATUS_OK) {
            EXPECT_EQ(restored, LZPT_STATUS_OK);
            EXPECT_TRUE(o.out == input);
        }
    }
}

// A block longer than any the packer writes: an LZ chunk that goes on past
// its full output with match tokens that copy nothing, over 300 KiB, before
// its end marker. Found where it ends, and decoded, in bounded memory.
TEST(PushDecoder, LongBlock) {
    Bytes block{LZPT_METHOD_LZ};
    Bytes plain(BLOCK);
    for (std::size_t i = 0; i < BLOCK; i += 8) {  // literals, then 64-byte matches
        if (i < 64) {
            block.push_back(0x00);
            for (std::size_t k = 0; k < 8; ++k) {
                plain[i + k] = static_cast<std::uint8_t>('a' + (i + k) % 26);
                block.push_back(plain[i + k]);
            }
        }
    }
    for (std::size_t i = 64; i < BLOCK; ++i) {
        plain[i] = plain[i - 64];
    }
    for (int group = 0; group < 130'000; ++group) {
        block.push_back(0xFF);
        for (int k = 0; k < 8; ++k) {
            block.push_back(0xF0);  // length 64, distance 64
            block.push_back(0x40);
        }
    }
    block.insert(block.end(), {0x01, 0x00, 0x00});  // a match flag, the end marker
    // Header, block, TOC, trailer and footer as lzpt writes them.
    const auto block_size = static_cast<std::uint32_t>(block.size());
    Bytes c = header(16 + block_size, 8);
    std::memcpy(c.data() + 4, CONTAINER_MARK, 4);
    const Entry entry{16, block_size};
    c = concat({c, block, toc({&entry, 1})});
    const std::uint64_t sum = checksum_of(plain.data(), BLOCK);
    Bytes trailer(trailer_size_for(1));
    trailer_write(trailer.data(), BLOCK, sum, &sum, 1);
    Bytes footer(FOOTER_SIZE);
    footer_write(footer.data(), c.size(), c.size() + trailer.size() + FOOTER_SIZE);
    c = concat({c, trailer, footer});
    ASSERT_GT(block.size(), std::size_t{2} << 20);

    // With threads, the block outgrows its job and decodes as it arrives
    // on the calling thread: the jobs' memory more, the block never held.
    for (const unsigned threads : {1U, 2U}) {
        SCOPED_TRACE(threads);
        reset_peak_bytes();
        const std::size_t before = bytes_in_use();
        const Outcome o = push(c, 100'000, BLOCK, threads);
        EXPECT_EQ(o.status, LZPT_STATUS_OK) << lzpt_status_string(o.status);
        EXPECT_TRUE(o.out == plain);
        if (allocations_counted()) {
            // A block of output (no compressed byte held), the test's own
            // output and piece, and with threads 6 jobs of 136 KiB: far less
            // than the block.
            EXPECT_LT(peak_bytes() - before, (threads == 1 ? std::size_t{1} : std::size_t{2}) << 20);
        }
    }
}

// On any number of threads, the outcome of one: the output, the failure
// and its record, where each container ended, what was taken and found,
// for containers intact, damaged (a bit flipped all over, a block's bytes
// cut off where the TOC starts) and cut short, joined one after another,
// pushed in pieces of every kind through rooms small and large.
TEST(PushDecoder, SameOutcomeOnEveryThreadCount) {
    const Bytes input = concat({sample(5 * BLOCK + 77), noise(BLOCK, 9), runs(2 * BLOCK, 4), sample(3000)});
    const Bytes c = written(input);
    std::vector<std::pair<std::string, Bytes>> streams = {
        {"intact", c},
        {"joined", concat({c, written(runs(300, 5)), written({}), c})},
        {"cut in a block",
         Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(std::size_t{le32_at(c, entry_at(c, 3))} + 99))},
        {"cut in the trailer", Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(trailer_at(c) + 20))},
    };
    for (std::size_t at = LZPT_HEADER_SIZE; at < c.size(); at += c.size() / 23) {
        Bytes damaged = c;
        damaged[at] ^= static_cast<std::uint8_t>(1U << (at % 8));
        streams.emplace_back("bit flipped at " + std::to_string(at), damaged);
    }
    Bytes short_toc = c;
    put_le32(short_toc, 8, le32_at(c, entry_at(c, 7)) - 100);  // inside block 6
    streams.emplace_back("TOC inside a block", short_toc);
    const struct {
        std::size_t piece;
        std::size_t room;
    } ways[] = {{c.size() + 1, BLOCK}, {65536, std::size_t{256} * 1024}, {4093, 1000}, {19, BLOCK + 1}, {1, 3 * BLOCK}};
    for (const auto& [name, stream] : streams) {
        for (const auto& way : ways) {
            const Outcome one = push(stream, way.piece, way.room);
            for (const unsigned threads : {2U, 3U, 8U, 64U}) {
                SCOPED_TRACE(testing::Message() << name << ", pieces of " << way.piece << ", room " << way.room
                                                << ", threads " << threads);
                EXPECT_TRUE(same_outcome(push(stream, way.piece, way.room, threads), one));
            }
            // Written to an output of the decoder's own, by whichever thread:
            // the same, once per way of cutting the input.
            if (way.piece > 1) {
                for (const unsigned threads : {1U, 2U, 8U}) {
                    SCOPED_TRACE(testing::Message()
                                 << name << ", pieces of " << way.piece << ", to an output, threads " << threads);
                    EXPECT_TRUE(same_outcome(push(stream, way.piece, TO_OUTPUT, threads), one));
                }
            }
        }
    }
}

// A write the output refuses ends the decoder there, on any thread count:
// the blocks before it written, nothing tried after it, the block and the
// errno named; a container's last block is written when the container ends.
TEST(PushDecoder, RefusedWriteEndsTheDecoder) {
    const Bytes input = sample(5 * BLOCK + 300);
    const Bytes c = written(input);
    for (const std::size_t refused : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
        for (const unsigned threads : {1U, 2U, 3U}) {
            for (const std::size_t piece : {std::size_t{4093}, c.size()}) {
                SCOPED_TRACE(testing::Message()
                             << "call " << refused << " refused, threads " << threads << ", pieces of " << piece);
                CountingOutput sink;
                sink.refuse_call = refused;
                const Outcome o = push(c, piece, TO_OUTPUT, threads, &sink);
                EXPECT_EQ(o.status, LZPT_STATUS_WRITE_ERROR) << lzpt_status_string(o.status);
                EXPECT_EQ(o.failure.place, LZPT_AT_WRITE);
                EXPECT_EQ(o.failure.block, refused);
                EXPECT_EQ(o.failure.system_error, ENOSPC);
                EXPECT_EQ(sink.calls, refused + 1);
                EXPECT_TRUE(o.out ==
                            Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(refused * BLOCK)));
                EXPECT_EQ(o.info.given, refused * BLOCK);
            }
        }
    }
}

// An output wants its `write`; a decoder with one takes no room, and one
// without it wants room.
TEST(PushDecoder, OutputArguments) {
    CountingOutput sink;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &sink;
    lzpt_push_options options;
    lzpt_push_options_init(&options);
    options.output = &output;
    lzpt_push_decoder* d = nullptr;
    EXPECT_EQ(lzpt_push_decoder_new_ex(&options, &d), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d, nullptr);
    output.write = count_write;
    ASSERT_EQ(lzpt_push_decoder_new_ex(&options, &d), LZPT_STATUS_OK);
    output.write = nullptr;  // copied when the decoder was made
    const Bytes c = written(sample(1000));
    lzpt_in_buffer in{c.data(), c.size(), 0};
    int ended = 0;
    EXPECT_EQ(lzpt_push_decode(d, &in, nullptr, &ended, nullptr), LZPT_STATUS_OK);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(sink.bytes == sample(1000));
    lzpt_push_decoder_free(d);
    ASSERT_EQ(lzpt_push_decoder_new(&d), LZPT_STATUS_OK);
    in.pos = 0;
    EXPECT_EQ(lzpt_push_decode(d, &in, nullptr, &ended, nullptr), LZPT_STATUS_BAD_ARGUMENT);
    lzpt_push_decoder_free(d);
}

}  // namespace
