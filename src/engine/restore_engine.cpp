#include "restore_engine.h"

#include "block_job.h"
#include "file_identity.h"
#include "positional_io.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <sys/mman.h>

#include <csignal>
#include <ctime>
#endif

namespace {

// Buffers in the ring: blocks in flight, at most.
constexpr unsigned MAX_SLOTS = 2 * MAX_RESTORE_THREADS + 2;
constexpr std::size_t SLOT_BYTES = BLOCK_INPUT_CAPACITY + LZPT_BLOCK_SIZE;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Blocks a sequential restore writes in one call.
constexpr std::uint32_t SEQUENTIAL_RUN = 16;

// Memory the restore reuses for every block, aligned to and rounded up to
// huge pages on Linux and asked to be backed by them: memory touched for the
// first time costs a fault per 4 KiB page otherwise, a sizeable share of a
// restore. Released with std::free.
void* allocate_reused(std::size_t bytes) {
#ifdef _WIN32
    return std::malloc(bytes);
#else
    void* memory = nullptr;
    const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (posix_memalign(&memory, HUGE_PAGE, rounded) != 0) {
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: its failure changes nothing
#endif
    return memory;
#endif
}

// The buffers of the blocks in flight, in one piece.
struct Ring {
    void* memory = nullptr;
    unsigned slots = 0;

    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() { std::free(memory); }

    bool allocate(unsigned count) {
        slots = count;
        memory = allocate_reused(SLOT_BYTES * count);
        return memory != nullptr;
    }

    BlockBuffers buffers(unsigned slot) const {
        auto* base = static_cast<std::uint8_t*>(memory) + SLOT_BYTES * slot;
        return {base + LZPT_BLOCK_SIZE, base};
    }
};

// Written at once and flushed, so a write the system refuses (a full disk, a
// size limit) shows here, at its block.
bool write_block(std::FILE* output, const std::uint8_t* data) {
    return std::fwrite(data, 1, LZPT_BLOCK_SIZE, output) == LZPT_BLOCK_SIZE && std::fflush(output) == 0;
}

std::uint64_t block_position(std::uint32_t index) { return std::uint64_t{index} * LZPT_BLOCK_SIZE; }

// How the loop ended at a block: nothing yet, a block's failure, or its write's.
enum class Stop { none, block_failed, write_failed };

// The writer's part for block `index`, in table order, in a loop that writes
// through the stream: a large claim decoded, the block written or its
// failure reported.
RestoreEnd commit_in_order(const BlockSource& source, std::uint32_t index, const std::uint8_t* entry,
                           BlockResult result, std::uint8_t* plain, std::FILE* output, Stop* stop) {
    if (result.outcome == BlockOutcome::too_large) {
        result = decode_large_block(source, index, entry, plain);
    }
    if (result.outcome == BlockOutcome::restored) {
        if (write_block(output, plain)) {
            return RestoreEnd::done;
        }
        std::fprintf(stderr, "Error writing LZTP block #%d\n", static_cast<int>(index));
        *stop = Stop::write_failed;
        return RestoreEnd::failed;
    }
    report_block_failure(result, index);
    *stop = Stop::block_failed;
    return result.outcome == BlockOutcome::short_block ? RestoreEnd::short_block : RestoreEnd::failed;
}

// Blocks `from` to the last, one after the other on this thread, written at
// the stream's position in runs of up to `run_blocks` blocks decoded one
// after the other into `run`, one write a run. Nothing is printed before the
// run is written, so a block's failure shows after every block before it has
// been written, and a write's failure names the first block not wholly
// written, as when each block is written on its own.
RestoreEnd restore_sequentially(ContainerSource& container, const BlockSource& source, std::uint32_t from,
                                std::uint8_t* compressed, std::uint8_t* run, std::uint32_t run_blocks,
                                std::FILE* output) {
    std::uint32_t first = from;  // the run's first block
    std::uint32_t pending = 0;   // blocks of the run decoded and not yet written
    const auto write_run = [&] {
        const std::size_t size = std::size_t{pending} * LZPT_BLOCK_SIZE;
        const std::size_t written = size == 0 ? 0 : std::fwrite(run, 1, size, output);
        if (written == size && std::fflush(output) == 0) {
            first += pending;
            pending = 0;
            return true;
        }
        const std::size_t whole = written == size ? pending - 1 : written / LZPT_BLOCK_SIZE;
        std::fprintf(stderr, "Error writing LZTP block #%d\n", static_cast<int>(first + whole));
        return false;
    };
    for (std::uint32_t index = from; index < source.block_count; ++index) {
        std::uint8_t entry[LZPT_TOC_ENTRY_SIZE] = {};
        const lzpt_status entry_status = toc_entry(container, index, entry);
        std::uint8_t* const plain = run + std::size_t{pending} * LZPT_BLOCK_SIZE;
        BlockResult result = decode_block(source, index, entry_status, entry, {compressed, plain});
        if (result.outcome == BlockOutcome::too_large) {
            result = decode_large_block(source, index, entry, plain);
        }
        if (result.outcome == BlockOutcome::restored) {
            if (++pending == run_blocks && !write_run()) {
                return RestoreEnd::failed;
            }
            continue;
        }
        if (!write_run()) {
            return RestoreEnd::failed;
        }
        report_block_failure(result, index);
        return result.outcome == BlockOutcome::short_block ? RestoreEnd::short_block : RestoreEnd::failed;
    }
    return write_run() ? RestoreEnd::done : RestoreEnd::failed;
}

struct Slot {
    std::uint8_t entry[LZPT_TOC_ENTRY_SIZE] = {};
    BlockResult result;
    bool written = false;  // at its final position, when the blocks are written there
    bool ready = false;    // under the pipeline's lock
};

// What the writer and the workers share. The lock guards the claim and write
// counters, `stop`, each slot's `ready` flag and the TOC window. A slot's
// entry, result and `written` belong to the thread that claimed its block
// until it sets `ready`, then to the writer until it counts the block done.
struct Pipeline {
    ContainerSource& container;
    const BlockSource& source;
    const Ring& ring;
    std::FILE* output;
    // Each thread writes the blocks it decodes at their final positions (a
    // regular file); otherwise the writer writes every block in order.
    bool positional;
    std::array<Slot, MAX_SLOTS> slots{};

    std::mutex lock;
    std::condition_variable room;   // a slot came free, or the loop ended
    std::condition_variable ready;  // the block the writer waits for is ready
    std::uint32_t next_claim = 0;
    std::uint32_t next_write = 0;
    bool stop = false;

    Pipeline(ContainerSource& c, const BlockSource& s, const Ring& r, std::FILE* out, bool at_positions)
        : container(c), source(s), ring(r), output(out), positional(at_positions) {}

    bool can_claim() const { return !stop && next_claim < source.block_count && next_claim - next_write < ring.slots; }

    // Under the lock, with can_claim(): takes the next block and reads its entry.
    std::uint32_t claim(lzpt_status* entry_status) {
        const std::uint32_t index = next_claim++;
        *entry_status = toc_entry(container, index, slots[index % ring.slots].entry);
        return index;
    }

    // Outside the lock: the block decoded, and written where it belongs.
    void decode(std::uint32_t index, lzpt_status entry_status) {
        Slot& slot = slots[index % ring.slots];
        const BlockBuffers buffers = ring.buffers(index % ring.slots);
        slot.result = decode_block(source, index, entry_status, slot.entry, buffers);
        slot.written = positional && slot.result.outcome == BlockOutcome::restored &&
                       write_at(output, block_position(index), buffers.plain, LZPT_BLOCK_SIZE);
    }

    // With `held` locked and can_claim(): claims the next block, decodes it
    // with the lock released, and marks it ready.
    void run_one(std::unique_lock<std::mutex>& held) {
        lzpt_status entry_status = LZPT_STATUS_OK;
        const std::uint32_t index = claim(&entry_status);
        held.unlock();
        decode(index, entry_status);
        held.lock();
        mark_ready(index);
    }

    // Under the lock.
    void mark_ready(std::uint32_t index) {
        slots[index % ring.slots].ready = true;
        if (index == next_write) {
            ready.notify_one();
        }
    }
};

void work(Pipeline& p) {
    std::unique_lock<std::mutex> held(p.lock);
    for (;;) {
        p.room.wait(held, [&p] { return p.stop || p.next_claim >= p.source.block_count || p.can_claim(); });
        if (!p.can_claim()) {
            return;
        }
        p.run_one(held);
    }
}

// Waits, as the writer, until block `index` is ready, decoding blocks itself
// meanwhile whenever one can be claimed.
void wait_for_block(Pipeline& p, std::uint32_t index) {
    const Slot& slot = p.slots[index % p.ring.slots];
    std::unique_lock<std::mutex> held(p.lock);
    while (!slot.ready) {
        if (p.can_claim()) {
            p.run_one(held);
        } else {
            p.ready.wait(held);
        }
    }
}

// The writer's part for block `index` when each thread writes its own blocks.
// Nothing is printed here: the caller reports once the workers have ended.
Stop commit_positional(Pipeline& p, std::uint32_t index, Slot& slot) {
    if (slot.result.outcome == BlockOutcome::too_large) {
        std::uint8_t* plain = p.ring.buffers(index % p.ring.slots).plain;
        slot.result = decode_large_block(p.source, index, slot.entry, plain);
        slot.written = slot.result.outcome == BlockOutcome::restored &&
                       write_at(p.output, block_position(index), plain, LZPT_BLOCK_SIZE);
    }
    if (slot.result.outcome != BlockOutcome::restored) {
        return Stop::block_failed;
    }
    return slot.written ? Stop::none : Stop::write_failed;
}

// A write past the file size limit (ulimit -f) raises SIGXFSZ in the thread
// that made it; at its default action that ends the program there, and a
// thread writing ahead of the others would leave the blocks before its own
// unwritten. So while blocks are written at their positions the signal is
// held back on every thread (the workers inherit the mask), and such a write
// fails with EFBIG as a write to a full disk does: the restore goes on from
// that block on this thread alone, through the stream, after the signal is
// released; the limit then ends it exactly where it ends a restore on one
// thread. A SIGXFSZ made pending meanwhile is discarded first.
class FileSizeSignalHeld {
public:
    explicit FileSizeSignalHeld(bool hold) {
#ifndef _WIN32
        if (hold) {
            sigset_t file_size{};
            sigemptyset(&file_size);
            sigaddset(&file_size, SIGXFSZ);
            held_ = pthread_sigmask(SIG_BLOCK, &file_size, &previous_) == 0 && sigismember(&previous_, SIGXFSZ) == 0;
        }
#else
        static_cast<void>(hold);
#endif
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;
    ~FileSizeSignalHeld() { release(); }

    // Once every thread that wrote has ended.
    void release() {
#ifndef _WIN32
        if (!held_) {
            return;
        }
        held_ = false;
        sigset_t file_size{};
        sigemptyset(&file_size);
        sigaddset(&file_size, SIGXFSZ);
        const timespec now{};
        while (sigtimedwait(&file_size, nullptr, &now) == SIGXFSZ) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }

private:
#ifndef _WIN32
    sigset_t previous_{};
    bool held_ = false;
#endif
};

RestoreEnd restore_in_parallel(Pipeline& p, unsigned workers) {
    FileSizeSignalHeld file_size_signal(p.positional);
    std::array<std::thread, MAX_RESTORE_THREADS> threads;
    unsigned started = 0;
    for (; started < workers; ++started) {
        try {
            threads[started] = std::thread(work, std::ref(p));
        } catch (const std::exception&) {  // std::system_error, std::bad_alloc
            break;                         // the threads started do the work, or the writer alone
        }
    }

    RestoreEnd end = RestoreEnd::done;
    Stop stop = Stop::none;
    std::uint32_t index = 0;
    for (; index < p.source.block_count; ++index) {
        wait_for_block(p, index);
        Slot& slot = p.slots[index % p.ring.slots];
        if (p.positional) {
            stop = commit_positional(p, index, slot);
        } else {
            end = commit_in_order(p.source, index, slot.entry, slot.result, p.ring.buffers(index % p.ring.slots).plain,
                                  p.output, &stop);
        }
        if (stop != Stop::none) {
            break;
        }
        {
            const std::lock_guard<std::mutex> held(p.lock);
            slot.ready = false;
            ++p.next_write;
        }
        p.room.notify_one();
    }
    {
        const std::lock_guard<std::mutex> held(p.lock);
        p.stop = true;
    }
    p.room.notify_all();
    for (unsigned k = 0; k < started; ++k) {
        threads[k].join();
    }
    file_size_signal.release();
    if (!p.positional || stop == Stop::none) {
        return end;
    }

    // Blocks after the failing one may be in the file already: it is cut back
    // to the blocks before it, as a sequential restore leaves it. A cut the
    // system refuses is this run's failure to write that block.
    const bool cut = resize_open_file(p.output, block_position(index));
    if (stop == Stop::write_failed) {
        // A write failed (a full disk, a size limit). Later blocks written in
        // the meantime may have taken the room it needed: with them gone, the
        // restore goes on from this block through the stream, one block after
        // the other, and fails, if it does, where a sequential restore would.
        if (cut && seek_stream(p.output, block_position(index))) {
            const BlockBuffers buffers = p.ring.buffers(0);
            return restore_sequentially(p.container, p.source, index, buffers.compressed, buffers.plain, 1, p.output);
        }
        std::fprintf(stderr, "Error writing LZTP block #%d\n", static_cast<int>(index));
        return RestoreEnd::failed;
    }
    if (!cut) {
        std::fprintf(stderr, "Error writing LZTP block #%d\n", static_cast<int>(index));
        return RestoreEnd::failed;
    }
    const Slot& slot = p.slots[index % p.ring.slots];
    report_block_failure(slot.result, index);
    return slot.result.outcome == BlockOutcome::short_block ? RestoreEnd::short_block : RestoreEnd::failed;
}

}  // namespace

RestoreEnd restore_blocks(ContainerSource& container, std::FILE* output, unsigned threads) {
    const BlockSource source{container.file, container.file_size, container.header.block_count};
    if (source.block_count == 0) {
        return RestoreEnd::done;
    }
    threads = std::clamp(threads, 1U, MAX_RESTORE_THREADS);
    if (source.block_count < 2) {
        threads = 1;
    }
    Ring ring;
    // Two blocks in flight per thread keep every thread busy while blocks
    // wait for their turn; a ring that cannot be had falls back to one buffer.
    if (threads > 1 && !ring.allocate(std::min(2 * threads + 2, MAX_SLOTS))) {
        threads = 1;
    }
    if (threads == 1 && !ring.allocate(1)) {
        BlockResult no_memory;
        no_memory.outcome = BlockOutcome::no_memory;
        report_block_failure(no_memory, 0);
        return RestoreEnd::failed;
    }
    if (threads == 1) {
        // Blocks are written in runs: fewer calls into the system. Without
        // the memory for a run, one block at a time.
        const FreeBuffer run(
            static_cast<std::uint8_t*>(allocate_reused(std::size_t{SEQUENTIAL_RUN} * LZPT_BLOCK_SIZE)));
        const BlockBuffers buffers = ring.buffers(0);
        return run ? restore_sequentially(container, source, 0, buffers.compressed, run.get(), SEQUENTIAL_RUN, output)
                   : restore_sequentially(container, source, 0, buffers.compressed, buffers.plain, 1, output);
    }
    Pipeline pipeline(container, source, ring, output, is_regular_file(output));
    return restore_in_parallel(pipeline, std::min(threads - 1, source.block_count - 1));
}
