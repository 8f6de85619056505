// Fuzz target: arbitrary bytes as a container, each restore held to what a
// plain walk of the container gives: the library's lzpt_restore_memory, the
// bounded-piece block reader, the engine's public call and lzpt's own
// restore. The slow differential half of the restore's fuzzing (lzpt's
// restore runs in this process, its messages caught); fuzz_restore drives
// the public call alone, many times faster.
//
// The walk reads the header and each TOC entry from the input and decodes
// the entry's bytes with lzpt_decode_block. Then:
// - lzpt_restore_memory returns the walk's status: BAD_MAGIC, BAD_TOC, then
//   the first entry's BAD_BLOCK or decoding failure, else OK. Its sink gets
//   whole blocks equal to the walk's, in table order, and nothing of the
//   failing block or after it. A TOC of more than MAX_BLOCKS entries is
//   followed that far only: the sink refuses block MAX_BLOCKS - 1, and the
//   restore must stop there with WRITE_ERROR.
// - decode_block_read, reading a block's bytes through a callback, gives
//   lzpt_decode_block's status, method byte and output for every entry the
//   input holds; it asks for bytes going forward, within the block, a prefix
//   and then bounded pieces. Blocks longer than its prefix need large inputs,
//   so the first block holding a group of eight match tokens (a sixteenth of
//   them) is also checked stretched past the prefix (that group repeated),
//   and once more with its second read failing: READ_ERROR, or the failure
//   already decided (a block whose chunks end within the prefix asks for no
//   second read: the whole block's outcome).
// - the engine's public call, lzpt_restore from memory with the trailer
//   checked into a positional output, gives the same status, failure record,
//   count and bytes at 1 and 2 threads; the output holds exactly the bytes
//   it counts; a header the walk refuses is refused with the walk's status;
//   when it and lzpt_restore_memory both succeed, its bytes begin the
//   library's (cut to the original size when the trailer is intact).
// - lzpt's restore of a regular file (restore_file, in this process, over a
//   file in memory, read and written through descriptors as lzpt reads and
//   writes every file) gives the same result, output and messages at 1 and 2
//   threads. When it and the library both succeed, its output starts with the
//   library's blocks, cut to the original size when the container has a
//   trailer. When the library finds no header, neither does lzpt.
#include "fuzz_check.h"
#include "fuzz_stream.h"
#include "lzpt.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"
#include "positional_io.h"
#include "restore_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace lzpt;

namespace {

constexpr std::uint64_t BLOCK = LZPT_BLOCK_SIZE;

// Blocks followed per input, so that a TOC of many entries naming one small
// block costs bounded time.
constexpr std::uint32_t MAX_BLOCKS = 64;

// The container's header and TOC as the input holds them.
struct Walk {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    lzpt_status header_status = LZPT_STATUS_OK;
    std::uint32_t toc_offset = 0;
    std::uint32_t block_count = 0;
};

std::uint64_t available_at(std::size_t size, std::uint64_t position) { return position < size ? size - position : 0; }

Walk walk_header(const std::uint8_t* data, std::size_t size) {
    Walk w{};
    w.data = data;
    w.size = size;
    if (size < sizeof HEADER_MAGIC || std::memcmp(data, HEADER_MAGIC, sizeof HEADER_MAGIC) != 0) {
        w.header_status = LZPT_STATUS_BAD_MAGIC;
    } else if (size < LZPT_HEADER_SIZE || get_le32(data + 12) > available_at(size, get_le32(data + 8))) {
        w.header_status = LZPT_STATUS_BAD_TOC;
    } else {
        w.toc_offset = get_le32(data + 8);
        w.block_count = get_le32(data + 12) / LZPT_TOC_ENTRY_SIZE;
    }
    return w;
}

// Entry `index`: where its bytes are and how many the input holds, or
// BAD_BLOCK when it holds too few (the last block may miss up to 3).
lzpt_status walk_entry(const Walk& w, std::uint32_t index, const std::uint8_t** bytes, std::size_t* present) {
    const std::uint8_t* entry = w.data + w.toc_offset + std::size_t{index} * LZPT_TOC_ENTRY_SIZE;
    const std::uint32_t offset = get_le32(entry);
    const std::uint32_t claim = get_le32(entry + 4);
    const std::uint64_t held = std::min<std::uint64_t>(claim, available_at(w.size, offset));
    const std::uint64_t slack = index + 1 == w.block_count ? LZPT_LAST_BLOCK_SLACK : 0;
    if (claim - held > slack) {
        return LZPT_STATUS_BAD_BLOCK;
    }
    *bytes = held == 0 ? w.data : w.data + offset;
    *present = static_cast<std::size_t>(held);
    return LZPT_STATUS_OK;
}

struct Decoded {
    lzpt_status status;
    std::uint8_t method = 0xEE;  // written for UNKNOWN_METHOD only
    std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(BLOCK);
};

// What the walk gives for entry `index`.
lzpt_status walk_block(const Walk& w, std::uint32_t index, Decoded& out) {
    const std::uint8_t* bytes = nullptr;
    std::size_t present = 0;
    out.status = walk_entry(w, index, &bytes, &present);
    if (out.status == LZPT_STATUS_OK) {
        out.status = present >= LZPT_MAX_BLOCK_INPUT ? LZPT_STATUS_BAD_DATA
                                                     : lzpt_decode_block(bytes, present, out.plain.data(), &out.method);
    }
    return out.status;
}

// A block's bytes served to decode_block_read, checking what it asks for.
struct Reads {
    const std::uint8_t* bytes;
    std::uint64_t size;
    int fail_call;  // the read that fails, or -1
    int calls = 0;
    std::uint64_t last_offset = 0;
};

bool read_piece(void* context, std::uint64_t offset, std::uint8_t* dst, std::size_t size) {
    auto* r = static_cast<Reads*>(context);
    FUZZ_CHECK(offset >= r->last_offset);
    FUZZ_CHECK(offset <= r->size && size <= r->size - offset);
    // The prefix first, then a piece at a time.
    FUZZ_CHECK(r->calls == 0 ? offset == 0 && size <= BLOCK_PREFIX : size <= BLOCK_PIECE);
    r->last_offset = offset;
    if (r->calls++ == r->fail_call) {
        return false;
    }
    std::memcpy(dst, r->bytes + offset, size);
    return true;
}

// decode_block_read over `size` bytes gives what lzpt_decode_block gives.
void check_piecewise(const std::uint8_t* bytes, std::size_t size) {
    static Decoded whole;
    static Decoded pieces;
    whole.method = pieces.method = 0xEE;
    whole.status = lzpt_decode_block(bytes, size, whole.plain.data(), &whole.method);
    Reads reads{bytes, size, -1, 0, 0};
    pieces.status = decode_block_read(read_piece, &reads, size, pieces.plain.data(), &pieces.method);
    FUZZ_CHECK(pieces.status == whole.status);
    FUZZ_CHECK(pieces.method == whole.method);
    FUZZ_CHECK(whole.status != LZPT_STATUS_OK || pieces.plain == whole.plain);

    if (size > BLOCK_PREFIX) {
        // The read after the prefix fails: READ_ERROR, or the failure already
        // decided. A block whose last chunk ends within the prefix, fewer
        // bytes than a chunk's header after it, asks for no such read and
        // gives the whole block's outcome.
        Reads failing{bytes, size, 1, 0, 0};
        const lzpt_status status = decode_block_read(read_piece, &failing, size, pieces.plain.data(), nullptr);
        if (failing.calls > 1) {
            FUZZ_CHECK(status == LZPT_STATUS_READ_ERROR || (status == whole.status && status != LZPT_STATUS_OK));
        } else {
            FUZZ_CHECK(status == whole.status);
        }
    }
}

constexpr std::size_t MATCH_GROUP = 1 + 2 * GROUP_ITEMS;

// `bytes` with its last group of eight match tokens (a flag byte 0xFF and 16
// bytes) repeated until the block passes the piece reader's prefix (and, for
// one group in eight, its first piece too), in `out`. False when it has no
// such group, or the byte after the group's flag byte has any of its low 4
// bits set. `out` is reused from input to input: a fresh allocation of this
// size costs more than the checks.
bool stretch(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out) {
    std::size_t at = size;
    for (std::size_t p = size; p >= MATCH_GROUP; --p) {
        if (bytes[p - MATCH_GROUP] == 0xFF) {
            at = p - MATCH_GROUP;
            break;
        }
    }
    // For one group in sixteen only: a long block costs as much as many short inputs.
    if (at == size || (bytes[at + 1] & 15U) != 0) {
        return false;
    }
    const std::uint8_t* group = bytes + at;
    const std::size_t target = BLOCK_PREFIX + group[2] + ((group[1] & 0x70U) == 0 ? BLOCK_PIECE : 0);
    const std::size_t copies = (target - std::min(target, size)) / MATCH_GROUP + 1;
    out.assign(bytes, bytes + at);
    for (std::size_t k = 0; k < copies; ++k) {
        out.insert(out.end(), group, group + MATCH_GROUP);
    }
    out.insert(out.end(), group, bytes + size);
    return true;
}

// What lzpt_restore_memory's sink was handed. The blocks are kept whole for
// the comparison with lzpt's output: a digest of them would cost more than
// the restore itself under coverage instrumentation.
struct SinkState {
    const Walk* walk;
    std::vector<std::uint8_t>* delivered;
    std::uint32_t calls = 0;
    bool refuses = false;  // the call numbered MAX_BLOCKS - 1 returns non-zero
};

int sink(void* user, const std::uint8_t* data, std::size_t size) {
    auto* s = static_cast<SinkState*>(user);
    const std::uint32_t index = s->calls++;
    FUZZ_CHECK(index < s->walk->block_count && size == BLOCK);
    static Decoded expected;
    expected.method = 0xEE;
    FUZZ_CHECK(walk_block(*s->walk, index, expected) == LZPT_STATUS_OK);
    FUZZ_CHECK(std::memcmp(data, expected.plain.data(), BLOCK) == 0);
    s->delivered->insert(s->delivered->end(), data, data + size);
    return s->refuses && index == MAX_BLOCKS - 1 ? 1 : 0;
}

// The bytes a restore by lzpt gives before anything of a second container:
// the original size when a trailer follows the TOC, else whole blocks.
std::uint64_t first_container_output(const Walk& w) {
    const std::uint64_t trailer_at = std::uint64_t{w.toc_offset} + get_le32(w.data + 12);
    TrailerInfo info{};
    // An empty TOC may lie past the end of the file.
    if (trailer_at <= w.size &&
        trailer_parse(w.data + trailer_at, w.size - trailer_at, w.block_count, &info) == TrailerStatus::Ok) {
        return info.original_size;
    }
    return std::uint64_t{w.block_count} * BLOCK;
}

// What one run of lzpt's restore gave.
struct CliRun {
    bool ok = false;
    std::vector<std::uint8_t> output;
    std::string messages;
};

// lzpt's output: a file of its own, whose descriptor lzpt writes, as it
// writes every output. On glibc a file in memory that cannot grow past
// MAX_BLOCKS blocks (writes past them fail), which bounds a run over a TOC
// of many entries.
std::FILE* open_output_stream() {
#ifdef __GLIBC__
    const int fd = memfd_create("lzpt-fuzz-out", MFD_ALLOW_SEALING);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = nullptr;
    if (ftruncate(fd, static_cast<off_t>(std::uint64_t{MAX_BLOCKS} * BLOCK)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_GROW) != 0 || (f = fdopen(fd, "wb")) == nullptr) {
        close(fd);
    }
    return f;
#else
    return std::tmpfile();
#endif
}

// What lzpt wrote to `f`: the bytes before its descriptor's position.
std::vector<std::uint8_t> written_to(std::FILE* f) {
    const int fd = stream_fd(f);
    std::uint64_t end = 0;
    FUZZ_CHECK(tell_fd(fd, &end));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
    FUZZ_CHECK(read_at_fd(fd, 0, bytes.data(), end) == end);
    return bytes;
}

#ifdef __GLIBC__
// Standard error caught in memory while it lives (the C library here lets a
// program point stderr elsewhere), so that runs can be compared message for
// message.
class CaughtStderr {
public:
    CaughtStderr() : saved_(stderr) {
        std::fflush(stderr);
        caught_ = open_memstream(&text_, &size_);
        FUZZ_CHECK(caught_ != nullptr);
        stderr = caught_;
    }
    ~CaughtStderr() {
        stderr = saved_;
        std::fclose(caught_);
        std::free(text_);
    }
    CaughtStderr(const CaughtStderr&) = delete;
    CaughtStderr& operator=(const CaughtStderr&) = delete;

    std::string text() {
        std::fflush(caught_);
        return {text_, size_};
    }

private:
    FILE* saved_;
    FILE* caught_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};
#endif

CliRun run_cli(std::FILE* container, std::size_t size, int threads) {
    // Kept from run to run, as lzpt keeps it from file to file.
    static std::array<RestoreContext, 2> contexts;
    RestoreContext& ctx = contexts[threads == 1 ? 0 : 1];
    ctx.threads = threads;

    Input in;
    in.name = "c.lzpt";
    in.stream = container;
    in.regular = true;
    in.size = size;
    Output out;
    out.path = "(out)";
    out.is_stdout = true;  // written to, flushed, never closed by lzpt
    CliRun run;
    const std::unique_ptr<FILE, int (*)(FILE*)> stream(open_output_stream(), std::fclose);
    FUZZ_CHECK(stream != nullptr);
    out.stream = stream.get();
#ifdef __GLIBC__
    {
        CaughtStderr messages;
        run.ok = restore_file(ctx, in, &out);
        run.messages = messages.text();
    }
#else
    run.ok = restore_file(ctx, in, &out);
#endif
    run.output = written_to(stream.get());
    return run;
}

}  // namespace

// An output in memory, at positions from any thread, or in order.
struct EngineOutput {
    std::mutex lock;
    std::vector<std::uint8_t> bytes;
};

int engine_write(void* context, const std::uint8_t* data, std::size_t size) {
    auto* o = static_cast<EngineOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    o->bytes.insert(o->bytes.end(), data, data + size);
    return 0;
}

int engine_write_at(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    auto* o = static_cast<EngineOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    o->bytes.resize(std::max<std::size_t>(o->bytes.size(), static_cast<std::size_t>(offset + size)));
    std::memcpy(o->bytes.data() + offset, data, size);
    return 0;
}

int engine_resize(void* context, std::uint64_t size) {
    auto* o = static_cast<EngineOutput*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    o->bytes.resize(static_cast<std::size_t>(size));
    return 0;
}

struct EngineRun {
    lzpt_status status = LZPT_STATUS_OK;
    lzpt_restore_result result{};
    std::vector<std::uint8_t> bytes;
};

EngineRun run_engine(const std::uint8_t* data, std::size_t size, unsigned threads) {
    EngineRun run;
    lzpt_source* source = nullptr;
    FUZZ_CHECK(lzpt_source_from_memory(data, size, &source) == LZPT_STATUS_OK);
    EngineOutput out;
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &out;
    output.write = engine_write;
    output.write_at = engine_write_at;
    output.resize = engine_resize;
    lzpt_restore_options options{};
    lzpt_restore_options_init(&options);
    options.threads = threads;
    options.trailer = LZPT_TRAILER_CHECK;
    run.result.size = sizeof run.result;
    run.status = lzpt_restore(source, &output, &options, &run.result);
    lzpt_source_free(source);
    run.bytes = std::move(out.bytes);
    return run;
}

bool same_failure(const lzpt_failure& a, const lzpt_failure& b) {
    return a.status == b.status && a.place == b.place && a.block == b.block && a.method == b.method;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Walk walk = walk_header(data, size);
    const std::uint64_t keep = walk.header_status == LZPT_STATUS_OK ? first_container_output(walk) : 0;

    // The library.
    std::vector<std::uint8_t> delivered;
    SinkState state{&walk, &delivered, 0, walk.block_count > MAX_BLOCKS};
    const lzpt_status status = lzpt_restore_memory(data, size, sink, &state);
    if (walk.header_status != LZPT_STATUS_OK) {
        FUZZ_CHECK(status == walk.header_status && state.calls == 0);
    } else if (state.refuses && state.calls == MAX_BLOCKS) {
        FUZZ_CHECK(status == LZPT_STATUS_WRITE_ERROR);
    } else if (state.calls == walk.block_count) {
        FUZZ_CHECK(status == LZPT_STATUS_OK);
    } else {
        static Decoded failed;
        FUZZ_CHECK(status != LZPT_STATUS_OK && walk_block(walk, state.calls, failed) == status);
    }

    // The bounded-piece reader, over every entry followed.
    bool stretched_one = false;
    for (std::uint32_t i = 0; i < std::min(walk.block_count, MAX_BLOCKS); ++i) {
        const std::uint8_t* bytes = nullptr;
        std::size_t present = 0;
        if (walk_entry(walk, i, &bytes, &present) != LZPT_STATUS_OK) {
            continue;
        }
        check_piecewise(bytes, present);
        static std::vector<std::uint8_t> longer;
        if (!stretched_one && stretch(bytes, present, longer)) {
            check_piecewise(longer.data(), longer.size());
            stretched_one = true;
        }
    }

    // The engine's public call, on a TOC of bounded length.
    if (walk.block_count <= 4 * MAX_BLOCKS) {
        const EngineRun one = run_engine(data, size, 1);
        const EngineRun two = run_engine(data, size, 2);
        FUZZ_CHECK(one.status == two.status && one.status == one.result.failure.status);
        FUZZ_CHECK(same_failure(one.result.failure, two.result.failure));
        FUZZ_CHECK(one.result.restored == two.result.restored && one.bytes == two.bytes);
        FUZZ_CHECK(one.bytes.size() == one.result.restored);
        if (walk.header_status != LZPT_STATUS_OK) {
            FUZZ_CHECK(one.status == walk.header_status && one.result.failure.place == LZPT_AT_HEADER);
        }
        if (one.status == LZPT_STATUS_OK && status == LZPT_STATUS_OK && !state.refuses) {
            FUZZ_CHECK(one.bytes.size() <= delivered.size() &&
                       std::equal(one.bytes.begin(), one.bytes.end(), delivered.begin()));
        }
    }

    // lzpt's restore.
    const ByteStream container(data, size);
    FUZZ_CHECK(container.get() != nullptr);
    const CliRun one = run_cli(container.get(), size, 1);
    const CliRun two = run_cli(container.get(), size, 2);
    FUZZ_CHECK(one.ok == two.ok && one.output == two.output);
    FUZZ_CHECK(one.messages == two.messages);
    if (walk.header_status != LZPT_STATUS_OK) {
        FUZZ_CHECK(!one.ok);
    }
    if (one.ok && status == LZPT_STATUS_OK) {
        FUZZ_CHECK(one.output.size() >= keep && delivered.size() >= keep);
        FUZZ_CHECK(
            std::equal(delivered.begin(), delivered.begin() + static_cast<std::ptrdiff_t>(keep), one.output.begin()));
    }
    return 0;
}
