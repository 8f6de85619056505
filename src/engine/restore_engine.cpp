#include "restore_engine.h"

#include "block_job.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "reused_memory.h"
#include "signals.h"
#include "thread_count.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Buffers in the ring: blocks in flight, at most.
constexpr unsigned MAX_SLOTS = 2 * MAX_RESTORE_THREADS + 2;
constexpr std::size_t SLOT_BYTES = BLOCK_INPUT_CAPACITY + LZPT_BLOCK_SIZE;
// Blocks a sequential restore writes in one call.
constexpr std::uint32_t SEQUENTIAL_RUN = 16;

// The buffers of the blocks in flight, in one piece.
struct Ring {
    FreeBuffer memory;
    unsigned slots = 0;

    bool allocate(unsigned count) {
        slots = count;
        memory.reset(static_cast<std::uint8_t*>(allocate_reused(SLOT_BYTES * count)));
        return memory != nullptr;
    }

    BlockBuffers buffers(unsigned slot) const {
        std::uint8_t* base = memory.get() + SLOT_BYTES * slot;
        return {base + LZPT_BLOCK_SIZE, base};
    }
};

std::uint64_t block_position(std::uint32_t index) { return std::uint64_t{index} * LZPT_BLOCK_SIZE; }

// The TOC, and the trailer's block checksums, read from the source a window
// of 8-byte entries at a time, so that memory never grows with what the
// header claims.
struct Window {
    std::uint8_t* entries = nullptr;
    std::uint32_t capacity = 0;  // entries
    std::uint64_t at = 0;        // of entry 0 in the source
    std::uint32_t first = 0;
    std::uint32_t filled = 0;
};
static_assert(LZPT_TOC_ENTRY_SIZE == 8, "TOC entries and block checksums share the window");

// Copies the 8 bytes of entry `index` to `entry`, reading the next window
// when `index` lies outside the one held. Indexes are asked for in
// increasing order. LZPT_STATUS_READ_ERROR when the source no longer holds
// the entry (it shrank, or a read failed); opening the reader made sure that
// it did at the start.
lzpt_status window_entry(const lzpt_reader& reader, Window& w, std::uint32_t index, std::uint8_t entry[8]) {
    if (index < w.first || index - w.first >= w.filled) {
        const std::uint32_t wanted = std::min(w.capacity, reader.header.block_count - index);
        errno = 0;
        const std::uint64_t got = source_read(*reader.source, w.at + std::uint64_t{index} * 8, w.entries,
                                              std::uint64_t{wanted} * 8);
        w.first = index;
        w.filled = static_cast<std::uint32_t>(got / 8);
        if (w.filled == 0) {
            return LZPT_STATUS_READ_ERROR;
        }
    }
    std::memcpy(entry, w.entries + std::size_t{index - w.first} * 8, 8);
    return LZPT_STATUS_OK;
}

// What the writer reads of a block before it is decoded: its TOC entry and,
// with an intact trailer, its checksum.
struct BlockEntry {
    lzpt_status toc_status = LZPT_STATUS_OK;
    std::uint8_t toc[LZPT_TOC_ENTRY_SIZE] = {};
    lzpt_status sum_status = LZPT_STATUS_OK;
    int sum_error = 0;  // errno of an unreadable checksum
    std::uint64_t sum = 0;
};

// One restore: what its threads share and never change, and the writer's
// own account of it.
struct Restore {
    const lzpt_reader& reader;
    BlockSource source;
    const lzpt_output& output;
    const lzpt_restore_options& options;
    Window toc;
    Window sums;  // with `checked`
    // An intact trailer: each block checked against its checksum on the
    // thread that decoded it, the whole in table order (below), and the
    // output cut at the original size.
    bool checked = false;
    std::uint64_t total = 0;  // bytes the restore gives
    // The whole checksum, taken block after block in table order by the
    // thread that has the next block: the one that decoded it, while its
    // bytes are still in that core's cache, or else the writer as it commits
    // it. Only under the lock.
    std::mutex hash_lock;
    LzptHasherPtr hasher;
    std::uint32_t hashed = 0;   // blocks taken into it
    bool hash_stopped = false;  // a block was salvaged: the whole is not checked

    // The writer's.
    bool damaged = false;    // a block was salvaged: the whole is not checked
    std::uint64_t done = 0;  // bytes the output received in order
    std::uint32_t damaged_blocks = 0;
    lzpt_failure failure{};

    Restore(const lzpt_reader& r, const lzpt_output& out, const lzpt_restore_options& o)
        : reader(r), source{r.source, r.base, r.size, r.header.block_count}, output(out), options(o) {}
};

// Bytes of block `index` the output receives: all but in the last block of
// a checked restore, which ends at the original size.
std::size_t block_bytes(const Restore& r, std::uint32_t index) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(LZPT_BLOCK_SIZE, r.total - block_position(index)));
}

// The writer, in table order: block `index`'s TOC entry and checksum.
void read_entry(Restore& r, std::uint32_t index, BlockEntry& e) {
    e.toc_status = window_entry(r.reader, r.toc, index, e.toc);
    if (r.checked) {
        std::uint8_t sum[8] = {};
        e.sum_status = window_entry(r.reader, r.sums, index, sum);
        e.sum_error = errno != 0 ? errno : EIO;
        e.sum = lzpt_le64(sum);
    }
}

// On the thread that decoded it: a restored block against the trailer's
// checksum of it.
void check_block(const Restore& r, std::uint32_t index, const BlockEntry& e, BlockResult& result,
                 const std::uint8_t* plain) {
    if (!r.checked || result.large || result.failure.status != LZPT_STATUS_OK) {
        return;
    }
    if (e.sum_status != LZPT_STATUS_OK) {
        result.failure = lzpt_failure{LZPT_STATUS_READ_ERROR, LZPT_AT_TRAILER, index, 0, e.sum_error};
    } else if (lzpt_checksum(plain, LZPT_BLOCK_SIZE) != e.sum) {
        result.failure = lzpt_failure{LZPT_STATUS_CHECKSUM, LZPT_AT_BLOCK, index, 0, 0};
    }
}

BlockResult decode(const Restore& r, std::uint32_t index, const BlockEntry& e, const BlockBuffers& buffers) {
    BlockResult result = decode_block(r.source, index, e.toc_status, e.toc, buffers);
    check_block(r, index, e, result, buffers.plain);
    return result;
}

BlockResult decode_large(const Restore& r, std::uint32_t index, const BlockEntry& e, std::uint8_t* plain) {
    BlockResult result = decode_large_block(r.source, index, e.toc, plain);
    check_block(r, index, e, result, plain);
    return result;
}

// The writer, for a block that failed: with salvage, a damage of the block
// itself (not a lack of memory, not its TOC entry or checksum unreadable:
// then the source itself fails) restores as zero bytes and counts.
bool salvaged(Restore& r, const BlockResult& result, std::uint8_t* plain) {
    if (r.options.salvage == 0 || result.failure.status == LZPT_STATUS_NO_MEMORY ||
        result.failure.place != LZPT_AT_BLOCK) {
        return false;
    }
    std::memset(plain, 0, LZPT_BLOCK_SIZE);
    r.damaged = true;
    ++r.damaged_blocks;
    if (r.checked) {
        const std::lock_guard<std::mutex> held(r.hash_lock);
        r.hash_stopped = true;
    }
    return true;
}

// Any thread: block `index`'s bytes taken into the whole checksum when every
// block before it is; the writer calls it for each block it commits, so that
// none is left out.
void hash_block(Restore& r, std::uint32_t index, const std::uint8_t* plain) {
    if (!r.checked) {
        return;
    }
    const std::lock_guard<std::mutex> held(r.hash_lock);
    if (!r.hash_stopped && r.hashed == index) {
        lzpt_hasher_update(r.hasher.get(), plain, block_bytes(r, index));
        ++r.hashed;
    }
}

// The writer, once block `index` has reached the output, in table order.
void reached(Restore& r, std::uint32_t index, const lzpt_failure* damage) {
    r.done += block_bytes(r, index);
    if (r.options.progress != nullptr) {
        r.options.progress(r.options.progress_context, index, r.done, damage);
    }
}

void write_failed(Restore& r, std::uint32_t index, int error) {
    r.failure = lzpt_failure{LZPT_STATUS_WRITE_ERROR, LZPT_AT_WRITE, index, 0, error};
}

// Blocks `from` to the last, one after the other on this thread, through the
// output's in-order write, in runs of up to `run_blocks` blocks decoded one
// after the other into `run`, one write a run. A block's failure counts
// after every block before it has been written; a failed write names the
// run's first block. False when the restore failed (`r.failure` says how).
bool restore_sequentially(Restore& r, std::uint32_t from, std::uint8_t* compressed, std::uint8_t* run,
                          std::uint32_t run_blocks) {
    std::uint32_t first = from;  // the run's first block
    std::uint32_t pending = 0;   // blocks of the run decoded and not yet written
    std::size_t pending_bytes = 0;
    std::array<lzpt_failure, SEQUENTIAL_RUN> damage{};  // of the run's salvaged blocks
    std::array<bool, SEQUENTIAL_RUN> is_damaged{};
    const auto write_run = [&] {
        if (pending_bytes > 0 && r.output.write(r.output.context, run, pending_bytes) != 0) {
            write_failed(r, first, errno);
            return false;
        }
        for (std::uint32_t k = 0; k < pending; ++k) {
            reached(r, first + k, is_damaged[k] ? &damage[k] : nullptr);
        }
        first += pending;
        pending = 0;
        pending_bytes = 0;
        return true;
    };
    for (std::uint32_t index = from; index < r.source.block_count; ++index) {
        BlockEntry entry;
        read_entry(r, index, entry);
        std::uint8_t* const plain = run + std::size_t{pending} * LZPT_BLOCK_SIZE;
        BlockResult result = decode(r, index, entry, {compressed, plain});
        if (result.large) {
            result = decode_large(r, index, entry, plain);
        }
        is_damaged[pending] = result.failure.status != LZPT_STATUS_OK;
        if (is_damaged[pending]) {
            if (!salvaged(r, result, plain)) {
                if (write_run()) {
                    r.failure = result.failure;
                }
                return false;
            }
            damage[pending] = result.failure;
        }
        hash_block(r, index, plain);
        ++pending;
        pending_bytes += block_bytes(r, index);
        if (pending == run_blocks && !write_run()) {
            return false;
        }
    }
    return write_run();
}

// A block in flight. The writer fills its index and TOC entry and hands it
// to the pool; the thread that processes it sets the rest; the writer reads
// it once the pool says it is done.
struct Slot {
    std::uint32_t index = 0;
    BlockEntry entry;
    BlockResult result;
    bool attempted = false;  // it was written at its final position (a positional output)
    bool written = false;    // and the output took it
    int write_error = 0;     // errno of a failed positional write
};

// What the writer and the pool's threads share.
struct Pipeline {
    Restore& r;
    const Ring& ring;
    // Each thread writes the blocks it decodes at their final positions (a
    // positional output); otherwise the writer writes every block in order.
    bool positional;
    std::array<Slot, MAX_SLOTS> slots{};

    Pipeline(Restore& restore, const Ring& buffers, bool at_positions)
        : r(restore), ring(buffers), positional(at_positions) {}

    // Writes block `index` of `slot` at its position; false with the
    // system's error kept when the output refuses it.
    bool write_at(std::uint32_t index, Slot& slot, const std::uint8_t* plain) const {
        errno = 0;
        if (r.output.write_at(r.output.context, block_position(index), plain, block_bytes(r, index)) == 0) {
            return true;
        }
        slot.write_error = errno;
        return false;
    }
};

// On any of the pool's threads: the block of slot `n` decoded, checked, and
// written where it belongs.
void decode_slot(void* context, int n, int /*worker*/) {
    auto& p = *static_cast<Pipeline*>(context);
    Slot& slot = p.slots[static_cast<std::size_t>(n)];
    const BlockBuffers buffers = p.ring.buffers(static_cast<unsigned>(n));
    slot.result = decode(p.r, slot.index, slot.entry, buffers);
    if (slot.result.failure.status == LZPT_STATUS_OK && !slot.result.large) {
        hash_block(p.r, slot.index, buffers.plain);
    }
    slot.attempted = p.positional && !slot.result.large && slot.result.failure.status == LZPT_STATUS_OK;
    slot.written = slot.attempted && p.write_at(slot.index, slot, buffers.plain);
}

// How the loop ended at a block: nothing yet, a block's failure, or its write's.
enum class Stop { none, block_failed, write_failed };

// The writer's part for block `index`, in table order: a large claim decoded,
// a damaged block salvaged, the block written (in order, or at its position
// when the worker could not) and counted.
Stop commit(Pipeline& p, std::uint32_t index, Slot& slot) {
    Restore& r = p.r;
    std::uint8_t* plain = p.ring.buffers(index % p.ring.slots).plain;
    if (slot.result.large) {
        slot.result = decode_large(r, index, slot.entry, plain);
    }
    const bool damaged = slot.result.failure.status != LZPT_STATUS_OK;
    if (damaged && !salvaged(r, slot.result, plain)) {
        return Stop::block_failed;
    }
    if (p.positional) {
        // The writer writes what no worker did: a large claim, a salvaged block.
        if (!slot.written && (slot.attempted || !p.write_at(index, slot, plain))) {
            return Stop::write_failed;
        }
    } else {
        errno = 0;
        if (r.output.write(r.output.context, plain, block_bytes(r, index)) != 0) {
            write_failed(r, index, errno);
            return Stop::write_failed;
        }
    }
    hash_block(r, index, plain);
    reached(r, index, damaged ? &slot.result.failure : nullptr);
    return Stop::none;
}

// The blocks on the ordered pool: `workers` threads and the writer (the
// calling thread), which decodes blocks itself whenever the next one in
// table order is not ready yet. False when the restore failed (`p.r.failure`
// says how).
bool restore_in_parallel(Pipeline& p, unsigned workers) {
    Restore& r = p.r;
    const unsigned slots = p.ring.slots;
    const std::uint32_t count = r.source.block_count;
    // A write past the file size limit (ulimit -f) raises SIGXFSZ in the thread
    // that made it; at its default action that ends the program there, and a
    // thread writing ahead of the others would leave the blocks before its own
    // unwritten. So while blocks are written at their positions the signal is
    // held back on the writer (the pool's threads never take it), and such a
    // write fails with EFBIG as a write to a full disk does: the restore goes
    // on from that block on this thread alone, in order, after the signal is
    // released; the limit then ends it exactly where it ends a restore on one
    // thread. A SIGXFSZ made pending meanwhile is discarded first.
    FileSizeSignalHeld file_size_signal(p.positional);
    std::unique_ptr<OrderedPool, OrderedPoolFree> pool(
        ordered_pool_new(decode_slot, &p, static_cast<int>(workers), static_cast<int>(slots), true));
    if (!pool) {
        file_size_signal.release();
        const BlockBuffers buffers = p.ring.buffers(0);
        return restore_sequentially(r, 0, buffers.compressed, buffers.plain, 1);
    }

    Stop stop = Stop::none;
    std::uint32_t filled = 0;
    std::uint32_t index = 0;
    for (; index < count; ++index) {
        for (; filled < count && filled - index < slots; ++filled) {
            Slot& slot = p.slots[filled % slots];
            slot.index = filled;
            read_entry(r, filled, slot.entry);
            ordered_pool_submit(pool.get(), static_cast<int>(filled % slots));
        }
        ordered_pool_wait(pool.get(), static_cast<int>(index % slots));
        stop = commit(p, index, p.slots[index % slots]);
        if (stop != Stop::none) {
            break;
        }
    }
    // Blocks not started are dropped; those being decoded end first.
    pool.reset();
    file_size_signal.release();
    if (stop == Stop::none) {
        return true;
    }
    const Slot& slot = p.slots[index % slots];
    if (!p.positional) {
        if (stop == Stop::block_failed) {
            r.failure = slot.result.failure;
        }
        return false;
    }

    // Blocks after the failing one may be in the output already: it is cut
    // back to the blocks before it, as a sequential restore leaves it. A cut
    // the output refuses is this run's failure to write that block.
    errno = 0;
    const bool cut = r.output.resize(r.output.context, block_position(index)) == 0;
    const int cut_error = errno;
    if (stop == Stop::write_failed) {
        // A write failed (a full disk, a size limit). Later blocks written in
        // the meantime may have taken the room it needed: with them gone, the
        // restore goes on from this block in order, one block after the
        // other, and fails, if it does, where a sequential restore would.
        if (cut) {
            const BlockBuffers buffers = p.ring.buffers(0);
            return restore_sequentially(r, index, buffers.compressed, buffers.plain, 1);
        }
        write_failed(r, index, slot.write_error);
        return false;
    }
    if (!cut) {
        write_failed(r, index, cut_error);
        return false;
    }
    r.failure = slot.result.failure;
    return false;
}

bool run(Restore& r, unsigned threads) {
    if (r.source.block_count == 0) {
        return true;
    }
    const bool positional = r.output.write_at != nullptr && r.output.resize != nullptr;
    if (threads == 0) {
        threads = default_restore_threads(positional);
    }
    threads = std::clamp(threads, 1U, MAX_RESTORE_THREADS);
    if (r.source.block_count < 2) {
        threads = 1;
    }
    Ring ring;
    // Two blocks in flight per thread keep every thread busy while blocks
    // wait for their turn; a ring that cannot be had falls back to one buffer.
    if (threads > 1 && !ring.allocate(std::min(2 * threads + 2, MAX_SLOTS))) {
        threads = 1;
    }
    if (threads == 1 && !ring.allocate(1)) {
        r.failure = lzpt_failure{LZPT_STATUS_NO_MEMORY, LZPT_AT_BLOCK, 0, 0, ENOMEM};
        return false;
    }
    if (threads == 1) {
        // Blocks are written in runs (of no more blocks than there are):
        // fewer calls into the output. Without the memory for a run, one
        // block at a time.
        const std::uint32_t run_blocks = std::min(SEQUENTIAL_RUN, r.source.block_count);
        const FreeBuffer buffer(
            run_blocks > 1 ? static_cast<std::uint8_t*>(allocate_reused(std::size_t{run_blocks} * LZPT_BLOCK_SIZE))
                           : nullptr);
        const BlockBuffers buffers = ring.buffers(0);
        return buffer ? restore_sequentially(r, 0, buffers.compressed, buffer.get(), run_blocks)
                      : restore_sequentially(r, 0, buffers.compressed, buffers.plain, 1);
    }
    Pipeline pipeline(r, ring, positional);
    return restore_in_parallel(pipeline, std::min(threads - 1, r.source.block_count - 1));
}

// The reader's TOC window, lent to one restore at a time; the others have
// their own.
class WindowLease {
public:
    explicit WindowLease(lzpt_reader& reader) : reader_(reader) {
        if (reader.toc_window && !reader.toc_window_lent.exchange(true)) {
            lent_ = true;
            entries_ = reader.toc_window.get();
        } else {
            const std::size_t bytes = std::size_t{std::min(reader.header.block_count, TOC_WINDOW_ENTRIES)} *
                                      LZPT_TOC_ENTRY_SIZE;
            own_.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, bytes))));
            entries_ = own_.get();
        }
    }
    WindowLease(const WindowLease&) = delete;
    WindowLease& operator=(const WindowLease&) = delete;
    ~WindowLease() {
        if (lent_) {
            reader_.toc_window_lent.store(false);
        }
    }
    std::uint8_t* entries() const { return entries_; }

private:
    lzpt_reader& reader_;
    FreeBuffer own_;
    std::uint8_t* entries_ = nullptr;
    bool lent_ = false;
};

}  // namespace

lzpt_status restore_blocks(lzpt_reader& reader, const lzpt_output& output, unsigned threads,
                           const lzpt_restore_options& options, lzpt_restore_result* result) {
    Restore r(reader, output, options);
    const WindowLease window(reader);
    const std::uint32_t capacity = std::min(reader.header.block_count, TOC_WINDOW_ENTRIES);
    r.toc.entries = window.entries();
    r.toc.capacity = capacity;
    r.toc.at = reader.base + reader.header.toc_offset;
    r.checked = reader_checked(reader);
    r.total = reader_restored_size(reader);
    bool done = false;
    FreeBuffer sums;
    if (r.checked) {
        r.hasher.reset(lzpt_hasher_new());
        sums.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, std::size_t{capacity} * 8))));
        r.sums.entries = sums.get();
        r.sums.capacity = capacity;
        r.sums.at = reader.base + reader.trailer_at + LZPT_TRAILER_HEAD_SIZE;
    }
    if (r.toc.entries == nullptr || (r.checked && (!r.hasher || !sums))) {
        r.failure = lzpt_failure{LZPT_STATUS_NO_MEMORY, LZPT_AT_HEADER, 0, 0, ENOMEM};
    } else {
        done = run(r, threads);
    }
    if (done && r.checked && !r.damaged && lzpt_hasher_digest(r.hasher.get()) != reader.original_checksum) {
        r.failure = lzpt_failure{LZPT_STATUS_CHECKSUM, LZPT_AT_END, reader.header.block_count, 0, 0};
    }
    result->failure = r.failure;
    result->restored = r.done;
    result->damaged_blocks = r.damaged_blocks;
    return r.failure.status;
}
