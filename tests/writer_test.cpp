// The streaming writer of lzpt.h: the container lzpt writes, however the input
// is cut and on any number of threads, to an output that can go back or not;
// failures of the output, the input and memory; memory bounded for any input.
#include "lzpt.h"
#include "positional_io.h"
#include "support/alloc_count.h"
#include "support/container_builder.h"
#include "support/run_tool.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path LZPT = LZPT_PATH;
const fs::path FD_PROBE = FD_PROBE_PATH;
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// The container as the output received it; refuses a chosen write.
struct Sink {
    Bytes bytes;
    long calls = 0;
    long refuse_call = -1;  // the write (from 0) that fails
    bool refuse_write_at = false;
    long write_at_calls = 0;
};

int sink_write(void* context, const std::uint8_t* data, std::size_t size) {
    auto* s = static_cast<Sink*>(context);
    if (s->calls++ == s->refuse_call) {
        return 1;
    }
    s->bytes.insert(s->bytes.end(), data, data + size);
    return 0;
}

int sink_write_at(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    auto* s = static_cast<Sink*>(context);
    ++s->write_at_calls;
    if (s->refuse_write_at || offset + size > s->bytes.size()) {
        return 1;
    }
    std::memcpy(s->bytes.data() + offset, data, size);
    return 0;
}

struct Way {
    unsigned threads = 1;
    bool seekable = true;
    std::size_t hold_in_memory = std::size_t{32} << 20;
    int trailer = 1;
    int level = 6;
};

struct Writer {
    lzpt_output output{};
    lzpt_writer* w = nullptr;
    lzpt_status made = LZPT_STATUS_OK;
    Writer(const Way& way, Sink& sink) {
        output.size = sizeof output;
        output.context = &sink;
        output.write = sink_write;
        output.write_at = way.seekable ? sink_write_at : nullptr;
        lzpt_writer_options o;
        lzpt_writer_options_init(&o);
        o.level = way.level;
        o.threads = way.threads;
        o.trailer = way.trailer;
        o.hold_in_memory = way.hold_in_memory;
        o.output = &output;
        made = lzpt_writer_new(&o, &w);
    }
    ~Writer() { lzpt_writer_free(w); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
};

// Writes `input` in pieces of `piece` bytes, then finishes.
lzpt_status pack_in_pieces(const Bytes& input, std::size_t piece, const Way& way, Sink& sink) {
    Writer writer(way, sink);
    if (writer.made != LZPT_STATUS_OK) {
        return writer.made;
    }
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const lzpt_status s = lzpt_writer_write(writer.w, input.data() + at, std::min(piece, input.size() - at));
        if (s != LZPT_STATUS_OK) {
            return s;
        }
    }
    return lzpt_writer_finish(writer.w);
}

Bytes pack_with(const Bytes& input, const Way& way) {
    Sink sink;
    EXPECT_EQ(pack_in_pieces(input, input.size() + 1, way, sink), LZPT_STATUS_OK);
    return sink.bytes;
}

// The container the program lzpt makes of `input` at level 6.
Bytes lzpt_container(const Bytes& input) {
    const ScratchDir dir;
    write_file(dir / "in", input);
    const ToolResult r = run_tool(LZPT, {"-6", "-q", utf8(dir / "in"), "-o", utf8(dir / "in.lzpt")});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir / "in.lzpt");
}

// Text, noise (stored blocks) and a partial last block.
const Bytes& sample() {
    static const Bytes bytes = concat({text_like(3 * BLOCK + 5, 1), noise(2 * BLOCK + 12, 2)});
    return bytes;
}

// A read callback that hands out at most `most` bytes a call.
struct Reading {
    const Bytes* input;
    std::size_t at;
    std::size_t most;
};

int read_some(void* context, std::uint8_t* dst, std::size_t capacity, std::size_t* got) {
    auto* r = static_cast<Reading*>(context);
    *got = std::min({capacity, r->most, r->input->size() - r->at});
    if (*got > 0) {  // an empty input's data() may be null
        std::memcpy(dst, r->input->data() + r->at, *got);
    }
    r->at += *got;
    return 0;
}

TEST(Writer, PiecesOfAnySizeGiveLzptsContainer) {
    const Bytes inputs[] = {{}, text_like(2 * BLOCK, 3), sample()};
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        const Bytes expected = lzpt_container(input);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{4095}, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 7}) {
            Sink sink;
            ASSERT_EQ(pack_in_pieces(input, piece, Way{}, sink), LZPT_STATUS_OK) << piece;
            EXPECT_TRUE(sink.bytes == expected) << "pieces of " << piece;
        }
        // Through a read callback, in uneven reads, after a piece written.
        Sink sink;
        const Writer writer(Way{}, sink);
        const std::size_t first = std::min<std::size_t>(input.size(), 100);
        ASSERT_EQ(lzpt_writer_write(writer.w, input.data(), first), LZPT_STATUS_OK);
        Reading reading{&input, first, 777};
        ASSERT_EQ(lzpt_writer_write_from(writer.w, read_some, &reading), LZPT_STATUS_OK);
        ASSERT_EQ(lzpt_writer_finish(writer.w), LZPT_STATUS_OK);
        EXPECT_TRUE(sink.bytes == expected) << "read callback";
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        lzpt_writer_counts(writer.w, &in, &out);
        EXPECT_EQ(in, input.size());
        EXPECT_EQ(out, expected.size());
    }
}

// The bytes depend on neither the thread count nor the output; without the
// trailer they are lzpt_pack's, which builds the container by its own code.
// Level 2, the fastest with a packer's working memory (one per worker), and
// The caller's bytes are done with when lzpt_writer_write returns, whether
// they were copied into a slot or packed where they lay (whole blocks on one
// thread): the buffer of each piece is overwritten before the next call, and
// the container is still the input's. The pieces start on and off a block's
// start, at each level's parser.
TEST(Writer, PiecesAreDoneWithOnReturn) {
    const Bytes input = concat({text_like(3 * BLOCK + 5, 7), noise(2 * BLOCK, 8), text_like(BLOCK + 9, 9)});
    struct Case {
        unsigned threads;
        int level;
        std::vector<std::size_t> pieces;  // repeated to the input's end
    };
    const Case cases[] = {
        {1, 1, {BLOCK}},     {1, 1, {2 * BLOCK, 1, BLOCK - 1}}, {1, 1, {7, 3 * BLOCK}}, {1, 6, {BLOCK + 1}},
        {1, 9, {4 * BLOCK}}, {2, 1, {BLOCK, 2 * BLOCK + 3}},    {4, 2, {3 * BLOCK}},
    };
    for (const int trailer : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", level " << c.level << ", trailer "
                                            << trailer << ", first piece " << c.pieces[0]);
            const Way way{c.threads, true, std::size_t{32} << 20, trailer, c.level};
            // Pieces shorter than a block: always copied into the slot.
            Sink copied;
            ASSERT_EQ(pack_in_pieces(input, 4095, Way{1, true, std::size_t{32} << 20, trailer, c.level}, copied),
                      LZPT_STATUS_OK);
            const Bytes& expected = copied.bytes;
            Sink sink;
            const Writer writer(way, sink);
            ASSERT_EQ(writer.made, LZPT_STATUS_OK);
            Bytes buffer;
            std::size_t turn = 0;
            for (std::size_t at = 0; at < input.size(); ++turn) {
                const std::size_t n = std::min(c.pieces[turn % c.pieces.size()], input.size() - at);
                buffer.assign(input.begin() + static_cast<std::ptrdiff_t>(at),
                              input.begin() + static_cast<std::ptrdiff_t>(at + n));
                ASSERT_EQ(lzpt_writer_write(writer.w, buffer.data(), n), LZPT_STATUS_OK);
                std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xA5});
                at += n;
            }
            ASSERT_EQ(lzpt_writer_finish(writer.w), LZPT_STATUS_OK);
            EXPECT_TRUE(sink.bytes == expected);
            std::uint64_t in = 0;
            std::uint64_t out = 0;
            lzpt_writer_counts(writer.w, &in, &out);
            EXPECT_EQ(in, input.size());
            EXPECT_EQ(out, expected.size());
        }
    }
}

// more blocks than 4 threads have slots.
TEST(Writer, SameBytesForAnyThreadsAndOutput) {
    const Bytes input = concat({sample(), text_like(20 * BLOCK + 1, 4)});
    for (const int trailer : {1, 0}) {
        const Bytes expected = pack_with(input, Way{1, true, 0, trailer, 2});
        for (const unsigned threads : {1U, 2U, 4U, 0U}) {
            for (const bool seekable : {true, false}) {
                // Held in memory, or mostly in a temporary file.
                for (const std::size_t hold : {std::size_t{32} << 20, std::size_t{100000}}) {
                    SCOPED_TRACE(testing::Message() << "threads " << threads << ", seekable " << seekable << ", hold "
                                                    << hold << ", trailer " << trailer);
                    EXPECT_TRUE(pack_with(input, Way{threads, seekable, hold, trailer, 2}) == expected);
                }
            }
        }
        if (trailer == 0) {
            Bytes packed(lzpt_pack_bound(input.size()));
            std::size_t size = 0;
            ASSERT_EQ(lzpt_pack(input.data(), input.size(), 2, packed.data(), packed.size(), &size), LZPT_STATUS_OK);
            packed.resize(size);
            EXPECT_TRUE(packed == expected) << "lzpt_pack's container";
        }
    }
}

// Threads of this process, where the system tells (Linux); -1 elsewhere.
long running_threads() {
#ifdef __linux__
    std::error_code error;
    const fs::directory_iterator tasks("/proc/self/task", error);
    return error ? -1 : std::distance(tasks, fs::directory_iterator{});
#else
    return -1;
#endif
}

// A writer starts its threads once a second block is ready: one block or
// less is packed on the caller's thread, and the bytes are the same for
// any thread count on either side of that line.
TEST(Writer, ThreadsStartWithASecondBlock) {
    const Bytes input = text_like(2 * BLOCK + 1, 6);
    const long before = running_threads();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, BLOCK, BLOCK + 1, 2 * BLOCK + 1}) {
        SCOPED_TRACE(size);
        const Bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
        const Bytes expected = pack_with(part, Way{1});
        Sink sink;
        const Writer writer(Way{8}, sink);
        ASSERT_EQ(lzpt_writer_write(writer.w, part.data(), part.size()), LZPT_STATUS_OK);
        const long written = running_threads();
        ASSERT_EQ(lzpt_writer_finish(writer.w), LZPT_STATUS_OK);
        EXPECT_TRUE(sink.bytes == expected);
        if (before >= 0) {
            // A partial block is handed over at the end.
            EXPECT_EQ(written > before, size >= 2 * BLOCK) << "threads after the input was written";
            EXPECT_EQ(running_threads() > before, size > BLOCK) << "threads after the end";
        }
    }
}

TEST(Writer, TrailerRestoresTheExactInput) {
    const ScratchDir dir;
    write_file(dir / "c.lzpt", pack_with(sample(), Way{2, false}));
    const ToolResult r = run_tool(LZPT, {"-d", "-q", utf8(dir / "c.lzpt"), "-o", utf8(dir / "restored")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir / "restored") == sample());
}

// A refused write (the placeholder header, a block, the table, the header
// rewritten at the end) stops the writer: WRITE_ERROR then and from then on,
// and nothing more reaches the output.
TEST(Writer, RefusedOutputIsAWriteError) {
    const Bytes& input = sample();
    for (const unsigned threads : {1U, 2U}) {
        for (const bool seekable : {true, false}) {
            Sink whole;
            ASSERT_EQ(pack_in_pieces(input, BLOCK, Way{threads, seekable}, whole), LZPT_STATUS_OK);
            for (long refuse = 0; refuse <= whole.calls; ++refuse) {
                SCOPED_TRACE(testing::Message()
                             << "threads " << threads << ", seekable " << seekable << ", write " << refuse);
                Sink sink;
                sink.refuse_call = refuse;
                sink.refuse_write_at = refuse == whole.calls;  // the header's rewrite
                if (sink.refuse_write_at && !seekable) {
                    continue;
                }
                const Writer writer(Way{threads, seekable}, sink);
                lzpt_status status = LZPT_STATUS_OK;
                for (std::size_t at = 0; at < input.size() && status == LZPT_STATUS_OK; at += BLOCK) {
                    status = lzpt_writer_write(writer.w, input.data() + at, std::min(BLOCK, input.size() - at));
                }
                if (status == LZPT_STATUS_OK) {
                    status = lzpt_writer_finish(writer.w);
                }
                EXPECT_EQ(status, LZPT_STATUS_WRITE_ERROR);
                const long calls = sink.calls;
                EXPECT_EQ(lzpt_writer_write(writer.w, input.data(), 1), LZPT_STATUS_WRITE_ERROR);
                EXPECT_EQ(lzpt_writer_finish(writer.w), LZPT_STATUS_WRITE_ERROR);
                EXPECT_EQ(sink.calls, sink.refuse_write_at ? whole.calls : refuse + 1);
                EXPECT_EQ(sink.calls, calls);
            }
        }
    }
}

int refuse_read(void* /*context*/, std::uint8_t* /*dst*/, std::size_t /*capacity*/, std::size_t* got) {
    *got = 0;
    return 1;
}

TEST(Writer, RefusedReadIsAReadError) {
    Sink sink;
    const Writer writer(Way{2}, sink);
    ASSERT_EQ(lzpt_writer_write(writer.w, sample().data(), 3 * BLOCK + 1), LZPT_STATUS_OK);
    EXPECT_EQ(lzpt_writer_write_from(writer.w, refuse_read, nullptr), LZPT_STATUS_READ_ERROR);
    EXPECT_EQ(lzpt_writer_finish(writer.w), LZPT_STATUS_READ_ERROR);
}

TEST(Writer, BadOptionsAreRefused) {
    Sink sink;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &sink;
    output.write = sink_write;
    lzpt_writer_options o;
    lzpt_writer_options_init(&o);
    o.output = &output;
    lzpt_writer* w = reinterpret_cast<lzpt_writer*>(&sink);  // any value but null: must be cleared
    const auto refused = [&](lzpt_writer_options options) {
        const lzpt_status s = lzpt_writer_new(&options, &w);
        return s == LZPT_STATUS_BAD_ARGUMENT && w == nullptr;
    };
    lzpt_writer_options bad = o;
    bad.size = 0;
    EXPECT_TRUE(refused(bad));
    bad.size = sizeof o + 1;
    EXPECT_TRUE(refused(bad));
    bad = o;
    bad.output = nullptr;
    EXPECT_TRUE(refused(bad));
    lzpt_output no_write = output;
    no_write.write = nullptr;
    bad.output = &no_write;
    EXPECT_TRUE(refused(bad));
    EXPECT_EQ(lzpt_writer_new(nullptr, &w), LZPT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(lzpt_writer_new(&o, nullptr), LZPT_STATUS_BAD_ARGUMENT);

    // Sizes that no lzpt.h has given the struct (this is its first
    // version), ending before the output or after it: refused.
    for (const std::size_t size :
         {offsetof(lzpt_writer_options, output), offsetof(lzpt_writer_options, hold_in_memory)}) {
        bad = o;
        bad.size = size;
        EXPECT_TRUE(refused(bad)) << size;
    }
    ASSERT_EQ(lzpt_writer_new(&o, &w), LZPT_STATUS_OK);
    EXPECT_EQ(lzpt_writer_write(w, sample().data(), sample().size()), LZPT_STATUS_OK);
    EXPECT_EQ(lzpt_writer_finish(w), LZPT_STATUS_OK);
    EXPECT_EQ(lzpt_writer_write(w, sample().data(), 1), LZPT_STATUS_BAD_ARGUMENT) << "written after the end";
    lzpt_writer_free(w);
    EXPECT_TRUE(sink.bytes == pack_with(sample(), Way{}));
}

// Every allocation of the calling thread failing in turn: NO_MEMORY, or
// (a worker that could not start) the same container.
TEST(Writer, EveryAllocationFailingInTurn) {
    if (!allocations_counted()) {
        GTEST_SKIP() << "a sanitizer's operator new: allocations cannot be made to fail";
    }
    const Bytes& input = sample();
    for (const bool seekable : {true, false}) {
        const Bytes expected = pack_with(input, Way{2, seekable});
        bool completed = false;
        for (long n = 0; !completed; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << ", seekable " << seekable);
            ASSERT_LT(n, 1000);
            Sink sink;
            sink.bytes.reserve(2 * expected.size());  // the test's own allocations do not fail
            const std::size_t before = allocations();
            fail_allocation_after(n);
            const lzpt_status status = pack_in_pieces(input, 10000, Way{2, seekable}, sink);
            fail_allocation_after(-1);
            completed = allocations() - before <= static_cast<std::size_t>(n);
            if (status == LZPT_STATUS_OK) {
                EXPECT_TRUE(sink.bytes == expected);
            } else {
                EXPECT_EQ(status, LZPT_STATUS_NO_MEMORY);
            }
        }
    }
}

// Memory does not grow with the input: 48 MiB of noise, which packs to
// stored blocks, through an output that cannot go back (the blocks are held
// until the end) and one that can, at 2 threads.
TEST(Writer, MemoryStaysBoundedForAnyInput) {
    if (!allocations_counted()) {
        GTEST_SKIP() << "a sanitizer's operator new: allocations are not counted";
    }
    const Bytes piece = noise(std::size_t{1} << 20, 5);
    for (const bool seekable : {false, true}) {
        SCOPED_TRACE(seekable);
        struct Counted {
            std::uint64_t bytes = 0;
        } counted;
        lzpt_output output{};
        output.size = sizeof output;
        output.context = &counted;
        output.write = [](void* c, const std::uint8_t*, std::size_t size) {
            static_cast<Counted*>(c)->bytes += size;
            return 0;
        };
        if (seekable) {
            output.write_at = [](void*, std::uint64_t, const std::uint8_t*, std::size_t) { return 0; };
        }
        lzpt_writer_options o;
        lzpt_writer_options_init(&o);
        o.level = 1;
        o.threads = 2;
        o.hold_in_memory = std::size_t{1} << 20;
        o.output = &output;
        reset_peak_bytes();
        const std::size_t before = bytes_in_use();
        lzpt_writer* w = nullptr;
        ASSERT_EQ(lzpt_writer_new(&o, &w), LZPT_STATUS_OK);
        for (int i = 0; i < 48; ++i) {
            ASSERT_EQ(lzpt_writer_write(w, piece.data(), piece.size()), LZPT_STATUS_OK);
        }
        ASSERT_EQ(lzpt_writer_finish(w), LZPT_STATUS_OK);
        lzpt_writer_free(w);
        const std::size_t peak = peak_bytes() - before;
        const std::size_t after = bytes_in_use();
        // 8 slots of 128 KiB, 1 MiB held, 16 bytes per block, the rest small.
        EXPECT_LT(peak, std::size_t{4} << 20);
        EXPECT_EQ(after, before) << "all released";
        EXPECT_GT(counted.bytes, std::uint64_t{48} << 20);
    }
}

// Packs sample() at level 6 through lzpt_output_to_fd(fd).
lzpt_status pack_to_fd(int fd, unsigned threads) {
    lzpt_output output{};
    lzpt_status status = lzpt_output_to_fd(fd, &output);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    lzpt_writer_options o;
    lzpt_writer_options_init(&o);
    o.level = 6;
    o.threads = threads;
    o.output = &output;
    lzpt_writer* w = nullptr;
    status = lzpt_writer_new(&o, &w);
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_write(w, sample().data(), sample().size());
    }
    if (status == LZPT_STATUS_OK) {
        status = lzpt_writer_finish(w);
    }
    lzpt_writer_free(w);
    return status;
}

// Through a descriptor a container starts at the descriptor's position and
// leaves it at its end, the header rewritten in place: two packed one after
// the other through the same descriptor are joined after what the file held
// before, whether the descriptor writes at positions (a new file, one
// written or sought into) or appends.
TEST(WriterToDescriptor, StartsAtItsPositionAndLeavesItAtTheEnd) {
    const Bytes c = pack_with(sample(), Way{});
    const Bytes held = text_bytes("0123456789");
    const struct {
        const char* name;
        const Bytes* before;  // the file's bytes when opened; null: none
        const char* mode;
        const char* written;  // through the stream before the writer
        long seek;            // where the stream is put then; -1: left
        Bytes expected_prefix;
    } cases[] = {
        {"a new file", nullptr, "wb", "", -1, {}},
        {"after bytes written", nullptr, "wb", "prefix", -1, text_bytes("prefix")},
        {"sought into", &held, "r+b", "", 6, text_bytes("012345")},
        {"appended to", &c, "ab", "", -1, c},
    };
    for (const auto& k : cases) {
        for (const unsigned threads : {1U, 2U}) {
            SCOPED_TRACE(testing::Message() << k.name << ", threads " << threads);
            const ScratchDir dir;
            const fs::path path = dir / "out";
            if (k.before != nullptr) {
                write_file(path, *k.before);
            }
            std::FILE* f = std::fopen(utf8(path).c_str(), k.mode);
            ASSERT_NE(f, nullptr);
            std::fputs(k.written, f);
            if (k.seek >= 0) {
                std::fseek(f, k.seek, SEEK_SET);
            }
            std::fflush(f);
            EXPECT_EQ(pack_to_fd(stream_fd(f), threads), LZPT_STATUS_OK);
            EXPECT_EQ(pack_to_fd(stream_fd(f), threads), LZPT_STATUS_OK);
            std::fclose(f);
            EXPECT_TRUE(read_file(path) == concat({k.expected_prefix, c, c}));
        }
    }
}

// The bytes fd_probe packs: i % 251 at byte i, line ends and Ctrl+Z among
// them.
Bytes probe_sample() {
    Bytes bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
}

// The standard descriptors (in text mode on Windows unless told otherwise)
// carry a container unchanged: packed to a pipe, restored from a pipe to a
// pipe, and appended to a file that holds one already.
TEST(WriterToDescriptor, StandardDescriptorsCarryBytesUnchanged) {
    const Bytes original = probe_sample();
    const Bytes c = pack_with(original, Way{});
    const ToolResult packed = run_piped(FD_PROBE, {"pack"}, {});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_TRUE(Bytes(packed.out.begin(), packed.out.end()) == c) << packed.out.size() << " bytes";
    const ToolResult restored = run_piped(FD_PROBE, {"restore"}, c);
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(Bytes(restored.out.begin(), restored.out.end()) == original) << restored.out.size() << " bytes";

    const ScratchDir dir;
    write_file(dir / "joined", c);
    const ToolResult appended = run_piped(FD_PROBE, {"pack"}, {},
                                          {.output = dir / "joined", .opening = Streams::Opening::Append});
    EXPECT_EQ(appended.status, 0) << appended.err;
    EXPECT_TRUE(read_file(dir / "joined") == concat({c, c}));
}

}  // namespace
