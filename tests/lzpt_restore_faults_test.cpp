// lzpt's restore, called in this process: whatever single fault a container
// it wrote suffers, -t and -d fail, or -d gives back exactly the original;
// and a stream is read no further than a container's header reaches.
#include "files.h"
#include "list_file.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"
#include "pack_file.h"
#include "positional_io.h"
#include "restore_file.h"
#include "support/container_builder.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace lzpt;

using namespace lzpt_test;

namespace {

constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// A temporary file holding `bytes`, positioned at its start.
File temporary_with(const Bytes& bytes) {
    File f(std::tmpfile());
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    }
    std::rewind(f.get());
    return f;
}

Bytes contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    Bytes b;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        b.insert(b.end(), chunk, chunk + n);
    }
    return b;
}

// `bytes` as lzpt's input: a regular file, or a stream read as it comes.
Input input_of(const Bytes& bytes, bool regular) {
    Input in;
    in.name = "c.lzpt";
    in.file = temporary_with(bytes);
    in.stream = in.file.get();
    in.regular = regular;
    in.size = bytes.size();
    return in;
}

// An output that lzpt writes as it would standard output, into a temporary file.
Output output_to(std::FILE* f) {
    Output out;
    out.path = "(out)";
    out.stream = f;
    out.is_stdout = true;
    return out;
}

Bytes pack(const Bytes& data) {
    PackContext ctx;
    pack_context_init(ctx, 1, 1);
    Input in = input_of(data, false);
    const File packed(std::tmpfile());
    Output out = output_to(packed.get());
    EXPECT_TRUE(pack_file(ctx, in, out));
    return contents(packed.get());
}

// Standard error sent to the null device while it lives: every fault below
// has its message.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
#ifdef _WIN32
        saved_ = _dup(2);
        const int null = _open("NUL", _O_WRONLY);
        _dup2(null, 2);
        _close(null);
#else
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
#endif
    }
    ~QuietStderr() {
        std::fflush(stderr);
#ifdef _WIN32
        _dup2(saved_, 2);
        _close(saved_);
#else
        dup2(saved_, 2);
        close(saved_);
#endif
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// Restores the container in `container` (its first `size` bytes) with -t and
// with -d into `output`; the files are reused from fault to fault.
struct Outcome {
    bool tested;           // -t passed
    bool restored;         // -d passed
    Bytes restored_bytes;  // what -d wrote, when it passed
};

Outcome restore(std::FILE* container, std::uint64_t size, bool regular, std::FILE* output) {
    static RestoreContext ctx;  // as for the files of one run: its buffers are made once
    ctx.quiet = true;
    Outcome o{};
    for (const bool write : {false, true}) {
        std::rewind(container);
        Input in;
        in.name = "c.lzpt";
        in.stream = container;
        in.regular = regular;
        in.size = size;
        // lzpt writes the output's descriptor from where it stands.
        EXPECT_TRUE(seek_fd(stream_fd(output), 0));
        Output out = output_to(output);
        (write ? o.restored : o.tested) = restore_file(ctx, in, write ? &out : nullptr);
    }
    if (o.restored) {
        std::uint64_t written = 0;
        EXPECT_TRUE(tell_fd(stream_fd(output), &written));
        o.restored_bytes.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(read_at_fd(stream_fd(output), 0, o.restored_bytes.data(), written), written);
    }
    return o;
}

int cut(std::FILE* f, std::uint64_t size) {
    std::fflush(f);
#ifdef _WIN32
    return _chsize_s(_fileno(f), static_cast<long long>(size));
#else
    return ftruncate(fileno(f), static_cast<off_t>(size));
#endif
}

// Every single-bit flip and every truncation of a container: -t and -d
// agree, and a -d that passes wrote exactly the original. A flip that passes
// lies in the header's mark (which only tells that a trailer follows, and it
// does), in a block's data, where it decodes to the same bytes (a match into
// zeros moved to other zeros), or in a block's size (a block read longer
// than it is decodes the same): never in the header's positions, a block's
// position, the trailer or the footer. A container of one block has every
// bit flipped; one of three blocks every bit but those of its blocks' data
// (each block is checked alike, and decoding them is what costs). A case
// takes one bit position of every byte, or every truncation, so that the
// test's shards share the work.
struct FaultCase {
    std::size_t size;  // of the original
    int bit;           // the bit flipped in every byte; -1: every truncation instead
};

class RestoreFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(RestoreFaults, EveryBitFlipAndEveryCutFailsOrRestoresExactly) {
    const std::size_t size = GetParam().size;
    const int bit = GetParam().bit;
    Bytes data(size);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>((i % 97) * 7);
    }
    const Bytes container = pack(data);
    const std::uint32_t blocks_end = get_le32(container.data() + 8);
    const std::uint32_t toc_end = blocks_end + get_le32(container.data() + 12);
    const bool every_bit = size < BLOCK;
    ASSERT_LT(container.size(), std::size_t{8000}) << "a small container keeps this quick";
    const File file = temporary_with(container);
    const File output(std::tmpfile());
    ASSERT_NE(output, nullptr);
    {
        const Outcome intact = restore(file.get(), container.size(), true, output.get());
        ASSERT_TRUE(intact.tested && intact.restored && intact.restored_bytes == data);
    }
    const QuietStderr quiet;
    if (bit < 0) {
        for (std::size_t cut_to = container.size(); cut_to-- > 0;) {
            ASSERT_EQ(cut(file.get(), cut_to), 0);
            for (const bool regular : {true, false}) {
                const Outcome o = restore(file.get(), cut_to, regular, output.get());
                ASSERT_FALSE(o.tested || o.restored) << "cut to " << cut_to << (regular ? "" : " (stream)");
            }
        }
        return;
    }
    for (std::size_t at = 0; at < container.size(); ++at) {
        if (!every_bit && at >= LZPT_HEADER_SIZE && at < blocks_end) {
            continue;
        }
        const auto flipped = static_cast<std::uint8_t>(container[at] ^ (1U << bit));
        for (const std::uint8_t value : {flipped, container[at]}) {
            ASSERT_EQ(std::fseek(file.get(), static_cast<long>(at), SEEK_SET), 0);
            ASSERT_EQ(std::fputc(value, file.get()), value);
            ASSERT_EQ(std::fflush(file.get()), 0);
            if (value == container[at]) {
                break;
            }
            const Outcome o = restore(file.get(), container.size(), true, output.get());
            ASSERT_EQ(o.tested, o.restored) << "byte " << at;
            if (o.restored) {
                ASSERT_TRUE(o.restored_bytes == data) << "byte " << at;
                const bool block_size = at >= blocks_end && at < toc_end &&
                                        (at - blocks_end) % LZPT_TOC_ENTRY_SIZE >= 4;
                ASSERT_TRUE((at >= 4 && at < 8) || (at >= LZPT_HEADER_SIZE && at < blocks_end) || block_size)
                    << "byte " << at;
            }
        }
    }
}

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    for (const std::size_t size : {BLOCK - 100, 2 * BLOCK + 100}) {
        for (int bit = -1; bit < 8; ++bit) {
            cases.push_back({size, bit});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, RestoreFaults, testing::ValuesIn(fault_cases()), [](const auto& test) {
    const std::string blocks = test.param.size < BLOCK ? "OneBlock" : "ThreeBlocks";
    return blocks + (test.param.bit < 0 ? std::string("EveryCut") : "Bit" + std::to_string(test.param.bit));
});

// A stream that is not a container is refused after its first 4 bytes, and one
// whose table of contents is followed by no trailer is read no further than
// the header reaches and a trailer's head: never the whole stream, never
// space for a trailer that is not there.
TEST(RestoreStream, IsReadNoFurtherThanTheHeaderReaches) {
    constexpr std::uint32_t BLOCKS = 100000;
    Bytes claims(LZPT_HEADER_SIZE + std::size_t{BLOCKS} * 8, 0);
    std::memcpy(claims.data(), "TPZL", 4);
    put_le32(claims, 8, LZPT_HEADER_SIZE);
    put_le32(claims, 12, BLOCKS * 8);
    const struct {
        const char* name;
        Bytes head;
        long reach;  // bytes read at most
    } cases[] = {
        {"not a container", text_bytes("yyyy"), 4},
        {"no trailer after a large TOC", claims, static_cast<long>(claims.size() + TRAILER_HEAD_SIZE + 16)},
    };
    const QuietStderr quiet;
    for (const auto& k : cases) {
        Bytes stream = k.head;
        stream.resize(stream.size() + (std::size_t{4} << 20), 'y');
        RestoreContext ctx;
        for (const bool list : {false, true}) {
            Input in = input_of(stream, false);
            EXPECT_FALSE(list ? list_file(ctx, in) : restore_file(ctx, in, nullptr)) << k.name;
            EXPECT_LE(std::ftell(in.stream), k.reach) << k.name << (list ? " (-l)" : " (-t)");
        }
    }
}

}  // namespace
