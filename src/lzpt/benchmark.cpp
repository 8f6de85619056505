/*
 * Times packing and restoring of one input held wholly in memory, so that disk speed stays out of
 * the figures. benchmark_file reads the input once, then at each level has fastest repeat pack and
 * afterwards restore, and compares the last restored bytes with the input before it prints a line.
 * The library delivers its output through callbacks: append and write_at build the container in a
 * vector, put fills the restore buffer. Failures come back as false once reported, except running
 * out of memory, which is thrown as std::bad_alloc.
 */
#include "benchmark.h"

#include "lzpt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace lzpt {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

struct WriterFree {
    void operator()(lzpt_writer* w) const { lzpt_writer_free(w); }
};

// The container, in memory: written in order, the header rewritten at its
// start once the table of contents is known.
int append(void* context, const std::uint8_t* data, std::size_t size) {
    auto* packed = static_cast<Bytes*>(context);
    packed->insert(packed->end(), data, data + size);
    return 0;
}

int write_at(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    auto* packed = static_cast<Bytes*>(context);
    // Subtracting avoids the wrap that offset + size could suffer, and the first test keeps the
    // subtraction itself from going below zero. With 100 bytes held, offset 96 and size 8 is
    // refused, as 8 > 4: only bytes already appended can be rewritten.
    if (offset > packed->size() || size > packed->size() - offset) {
        return 1;
    }
    std::memcpy(packed->data() + offset, data, size);
    return 0;
}

// The whole input, read as lzpt reads it to pack it.
bool read_all(Input& in, Bytes& data) {
    data.clear();
    if (in.regular) {
        // Only a hint that saves reallocations: the loop reads until the input ends, whatever size
        // was recorded.
        data.reserve(static_cast<std::size_t>(in.size));
    }
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    for (;;) {
        const std::size_t at = data.size();
        data.resize(at + PIECE);
        std::size_t got = 0;
        if (!read_input(in, data.data() + at, PIECE, got)) {
            return false;
        }
        // Drops the part of the piece that was not filled. An input of 1.5 MiB takes three rounds:
        // 1 MiB, 0.5 MiB, then 0 bytes, which ends the loop.
        data.resize(at + got);
        if (got == 0) {
            return true;
        }
    }
}

// Packs `data` at `level` into `packed`; the writer's status.
lzpt_status pack(const Bytes& data, int level, int threads, Bytes& packed) {
    // Clearing keeps the vector's capacity, so later runs reuse the memory that the first one had
    // to grow.
    packed.clear();
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &packed;
    output.write = append;
    output.write_at = write_at;
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.level = level;
    options.threads = static_cast<unsigned>(threads);
    options.output = &output;
    lzpt_writer* made = nullptr;
    const lzpt_status status = lzpt_writer_new(&options, &made);
    if (status != LZPT_STATUS_OK) {
        return status;
    }
    // Declared after `output` and so destroyed before it: the writer never outlives the callbacks
    // it was given.
    const std::unique_ptr<lzpt_writer, WriterFree> writer(made);
    const lzpt_status written = lzpt_writer_write(writer.get(), data.data(), data.size());
    return written != LZPT_STATUS_OK ? written : lzpt_writer_finish(writer.get());
}

struct SourceFree {
    void operator()(lzpt_source* s) const { lzpt_source_free(s); }
};

// The restored bytes, in order, into a buffer of the input's size.
struct Restored {
    Bytes* bytes;
    std::size_t size;
};

int put(void* context, const std::uint8_t* data, std::size_t size) {
    auto* r = static_cast<Restored*>(context);
    // r->size never passes the buffer's size, so the subtraction cannot wrap. With room for 10
    // bytes and 8 held, a run of 4 is refused whole, as 4 > 2.
    if (size > r->bytes->size() - r->size) {
        return 1;
    }
    std::memcpy(r->bytes->data() + r->size, data, size);
    r->size += size;
    return 0;
}

// Restores `packed` into `restored` (of the input's size) through the
// library's restore, as lzpt -d restores a file; `size` counts the bytes.
lzpt_status restore(const Bytes& packed, int threads, Bytes& restored, std::size_t& size) {
    lzpt_source* made = nullptr;
    const lzpt_status opened = lzpt_source_from_memory(packed.data(), packed.size(), &made);
    // Takes ownership before the status is looked at; a null pointer is simply not freed.
    const std::unique_ptr<lzpt_source, SourceFree> source(made);
    if (opened != LZPT_STATUS_OK) {
        return opened;
    }
    Restored into{&restored, 0};
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &into;
    output.write = put;
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.threads = static_cast<unsigned>(threads);
    const lzpt_status status = lzpt_restore(source.get(), &output, &options, nullptr);
    // Set after a failed restore too, but left untouched when the source could not be made.
    size = into.size;
    return status;
}

// The fastest of the runs of `step` made in `seconds` (one at least), in
// seconds; false as soon as a run fails.
template <typename Step>
bool fastest(int seconds, double& best, Step step) {
    const auto budget = std::chrono::seconds(seconds);
    Clock::duration spent{};
    best = 0;
    bool first = true;
    // The budget is checked between runs and never cuts one short. With 3 seconds, runs of 2.0 and
    // 1.9 make 3.9 and stop there, with 1.9 as the best; a budget of 0 gives exactly one run.
    do {
        const Clock::time_point start = Clock::now();
        if (!step()) {
            return false;
        }
        const Clock::duration took = Clock::now() - start;
        spent += took;
        const double s = std::chrono::duration<double>(took).count();
        // Without `first`, the starting 0 would stay the best, since no run takes less.
        if (first || s < best) {
            best = s;
        }
        first = false;
    } while (spent < budget);
    return true;
}

// Megabytes are 10^6 bytes: 50,000,000 bytes in 0.5 s give 100.0. A run too short for the clock to
// measure yields 0 rather than a division by zero.
double megabytes_per_second(std::size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0;
}

// Returns false whenever it returns, so that the caller can pass the result straight on.
bool report_pack_failure(lzpt_status status, const Input& in) {
    if (status == LZPT_STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
    if (status == LZPT_STATUS_TOO_LARGE) {
        std::fprintf(stderr, "lzpt: '%s' is too large: its container would pass 4 GiB (32-bit positions)\n",
                     in.name.c_str());
    } else {
        std::fprintf(stderr, "lzpt: '%s': packing failed (status %d)\n", in.name.c_str(), static_cast<int>(status));
    }
    return false;
}

}  // namespace

bool benchmark_file(const BenchmarkContext& ctx, Input& in) {
    Bytes data;
    if (!read_all(in, data)) {
        return false;
    }
    Bytes packed;
    // Sized once for all levels; put relies on this length to refuse a restore that yields more
    // than the input.
    Bytes restored(data.size());
    // A last level of 0 is the first alone. From a fast level, the next
    // after -2 is 1: -1 and 0 would be level 1 again.
    const int last = ctx.last_level == 0 ? ctx.first_level : std::max(ctx.first_level, ctx.last_level);
    // From -3 to 2 the levels run -3, -2, 1, 2. A last level below the first is raised to it, so
    // at least one level is run.
    for (int level = ctx.first_level; level <= last; level = level == -2 ? LZPT_LEVEL_MIN : level + 1) {
        lzpt_status status = LZPT_STATUS_OK;
        double pack_seconds = 0;
        // fastest returns only a bool, so the lambda leaves the status outside; as the first
        // failure ends the runs, it is the failing run's. `packed` keeps the last run's container
        // for the restore below.
        if (!fastest(ctx.seconds, pack_seconds, [&] {
                status = pack(data, level, ctx.threads, packed);
                return status == LZPT_STATUS_OK;
            })) {
            return report_pack_failure(status, in);
        }
        double restore_seconds = 0;
        std::size_t size = 0;
        if (!fastest(ctx.seconds, restore_seconds, [&] {
                status = restore(packed, ctx.threads, restored, size);
                return status == LZPT_STATUS_OK;
            })) {
            if (status == LZPT_STATUS_NO_MEMORY) {
                throw std::bad_alloc();
            }
            std::fprintf(stderr, "lzpt: '%s': level %d: the packed data does not restore (status %d)\n",
                         in.name.c_str(), level, static_cast<int>(status));
            return false;
        }
        // The size must be compared as well: `restored` keeps its full length, so after a short
        // restore its tail could still hold matching bytes from an earlier run.
        if (size != data.size() || !std::equal(data.begin(), data.end(), restored.begin())) {
            std::fprintf(stderr, "lzpt: '%s': level %d: the restored bytes differ from the input\n", in.name.c_str(),
                         level);
            return false;
        }
        const double ratio = static_cast<double>(data.size()) / static_cast<double>(packed.size());
        std::printf("%2d#%-20s :%11zu ->%11zu (x%.3f), %7.1f MB/s, %7.1f MB/s\n", level, in.name.c_str(), data.size(),
                    packed.size(), ratio, megabytes_per_second(data.size(), pack_seconds),
                    megabytes_per_second(data.size(), restore_seconds));
        // Flushing here shows each line as its level ends, and a failed write stops the benchmark
        // before the next level is timed.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            report_errno("write", "(stdout)");
            return false;
        }
    }
    return true;
}

}  // namespace lzpt
