#include "restore_engine.h"

#include "block_job.h"
#include "failure.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "reused_memory.h"
#include "signals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace lzpt {

namespace {

// Blocks a restore writes in one call: every run but the last (and one cut
// short by a failing block) is this many blocks from a multiple of it, on
// one thread or several, so that a refused write names the same block for
// any thread count.
constexpr std::uint32_t RUN_BLOCKS = 16;
// Restored blocks in the ring: whole runs, enough for the run being written
// and two blocks per thread decoded ahead of it.
constexpr unsigned ring_slots(unsigned threads) {
    return (RUN_BLOCKS + 2 * threads + 2 + RUN_BLOCKS - 1) / RUN_BLOCKS * RUN_BLOCKS;
}
constexpr unsigned MAX_SLOTS = ring_slots(MAX_THREADS);

// The buffers of a restore, in one piece: the restored blocks in flight,
// one after the other, so that a run of them goes out in one write; then
// the compressed bytes of each thread's block.
struct Ring {
    FreeBuffer memory;
    unsigned slots = 0;
    unsigned threads = 0;

    bool allocate(unsigned slot_count, unsigned thread_count) {
        slots = slot_count;
        threads = thread_count;
        memory.reset(static_cast<std::uint8_t*>(
            allocate_reused(std::size_t{LZPT_BLOCK_SIZE} * slots + std::size_t{BLOCK_INPUT_CAPACITY} * threads)));
        return memory != nullptr;
    }

    std::uint8_t* plain(unsigned slot) const { return memory.get() + std::size_t{LZPT_BLOCK_SIZE} * slot; }

    BlockBuffers buffers(unsigned slot, unsigned thread) const {
        return {memory.get() + std::size_t{LZPT_BLOCK_SIZE} * slots + std::size_t{BLOCK_INPUT_CAPACITY} * thread,
                plain(slot)};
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

// One restore: what its threads share and never change, and the writer's
// own account of it.
struct Restore {
    const lzpt_reader& reader;
    BlockSource source;
    const lzpt_output& output;
    const lzpt_restore_options& options;
    Window toc;
    Window sums;  // with `sums_read`
    // An intact trailer: each block checked against its checksum on the
    // thread that decoded it, the whole in table order (below), and the
    // output cut at the original size.
    bool checked = false;
    // The block checksums are read: an intact trailer, or with salvage a
    // damaged one whose head holds together, where a checksum that matches
    // vouches for its block and one that does not says nothing.
    bool sums_read = false;
    // A salvage that walks blocks back to back where their TOC entries fail:
    // with the block checksums, or without them in a container lzpt wrote
    // whose trailer cannot be used (the walked blocks then unchecked, as
    // every block of it is).
    bool walk = false;
    // A salvage with a damaged trailer whose head holds together: the whole
    // checksum taken over the head's original size, and once every block has
    // restored and it matches, the output ends at that size (`size_held`).
    bool claimed = false;
    bool size_held = false;
    std::uint64_t hash_total = 0;  // bytes the whole checksum covers
    std::uint64_t total = 0;       // bytes the restore gives
    // The window restored: bytes `from` to `to` - 1 of what the restore
    // gives, in blocks `first_block` to `end_block` - 1. `whole` when that is
    // everything: only then is the whole checksum taken (and a damaged
    // trailer's size held).
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint32_t first_block = 0;
    std::uint32_t end_block = 0;
    bool whole = true;
    // The whole checksum, taken block after block in table order by the
    // thread that has the next block: the one that decoded it, while its
    // bytes are still in that core's cache, or else the writer as it commits
    // it. Only under the lock; `hashed` is read without it first, so that a
    // thread whose block is not the next one does not queue for the lock.
    std::mutex hash_lock;
    HasherPtr hasher;
    std::atomic<std::uint32_t> hashed{0};  // blocks taken into it
    bool hash_stopped = false;             // a block was salvaged: the whole is not checked

    // The writer's.
    bool damaged = false;    // a block was salvaged: the whole is not checked
    std::uint64_t done = 0;  // bytes the output received in order
    std::uint32_t damaged_blocks = 0;
    // Where the next block starts when it lies right after the one before, as
    // lzpt writes them (0: unknown, the block before was lost).
    std::uint64_t next_at = LZPT_HEADER_SIZE;
    std::uint32_t found_blocks = 0;
    FreeBuffer walk_buffer;  // BLOCK_INPUT_CAPACITY bytes, once a block is walked to
    lzpt_failure failure{};

    Restore(const lzpt_reader& r, const lzpt_output& out, const lzpt_restore_options& o)
        : reader(r), source{r.source, r.base, r.size, r.header.block_count}, output(out), options(o) {}
};

// Bytes of block `index` the output receives: all but in the window's first
// and last blocks (the last block of a checked restore ends at the original
// size).
std::size_t block_bytes(const Restore& r, std::uint32_t index) {
    const std::uint64_t start = std::max(r.from, block_position(index));
    return static_cast<std::size_t>(std::min(r.to, block_position(index) + LZPT_BLOCK_SIZE) - start);
}

// Where in its restored bytes the output's part of block `index` starts.
std::size_t block_skip(const Restore& r, std::uint32_t index) {
    return index == r.first_block ? static_cast<std::size_t>(r.from % LZPT_BLOCK_SIZE) : 0;
}

// The writer, in table order: block `index`'s TOC entry and checksum.
void read_entry(Restore& r, std::uint32_t index, BlockEntry& e) {
    errno = 0;
    e.toc_status = window_entry(r.reader, r.toc, index, e.toc);
    e.toc_error = errno;
    e.checked = r.checked;
    if (r.sums_read) {
        std::uint8_t sum[8] = {};
        e.sum_status = window_entry(r.reader, r.sums, index, sum);
        e.sum_error = errno != 0 ? errno : EIO;
        e.sum = get_le64(sum);
    }
}

// Where a block was found by the walk, for the restore's `found` call.
struct Found {
    bool found = false;
    bool checked = false;  // its checksum matched
    std::uint64_t at = 0;
    std::uint32_t size = 0;
};

// The writer, in table order, for block `index` once it is settled: where
// the block after it starts when written right after it. A block restored
// where its TOC entry says ends where the entry says.
void settled(Restore& r, const BlockEntry& e, const BlockResult& result, const Found& found) {
    if (found.found) {
        r.next_at = found.at + found.size;
    } else if (result.failure.status == LZPT_STATUS_OK) {
        r.next_at = std::uint64_t{get_le32(e.toc)} + get_le32(e.toc + 4);
    } else {
        r.next_at = 0;
    }
}

// The writer, for a block that failed where its TOC entry `e` puts it: a
// salvage tries it where lzpt writes it, right after the block before, and
// with an intact trailer takes it only when its restored bytes match its
// checksum; with a damaged trailer or none, when it decodes (checked when
// its checksum matches, else unchecked as every such block of it is). The
// blocks lie before the TOC.
bool found_back_to_back(Restore& r, const BlockEntry& e, const BlockResult& result, std::uint8_t* plain, Found* found) {
    const std::uint64_t blocks_end = r.reader.header.toc_offset;
    if (!r.walk || r.next_at == 0 || r.next_at >= blocks_end || (r.checked && e.sum_status != LZPT_STATUS_OK) ||
        result.failure.place != LZPT_AT_BLOCK || result.failure.status == LZPT_STATUS_NO_MEMORY) {
        return false;
    }
    if (!r.walk_buffer) {
        r.walk_buffer.reset(static_cast<std::uint8_t*>(std::malloc(BLOCK_INPUT_CAPACITY)));
        if (!r.walk_buffer) {
            return false;
        }
    }
    const std::uint64_t n = std::min<std::uint64_t>(BLOCK_INPUT_CAPACITY, blocks_end - r.next_at);
    const std::uint64_t got = source_read(*r.reader.source, r.reader.base + r.next_at, r.walk_buffer.get(), n);
    std::size_t used = 0;
    if (decode_block_front(r.walk_buffer.get(), static_cast<std::size_t>(got), plain, &used) != LZPT_STATUS_OK) {
        return false;
    }
    const bool matches = r.sums_read && e.sum_status == LZPT_STATUS_OK && block_matches(plain, e.sum);
    if (r.checked && !matches) {
        return false;
    }
    found->found = true;
    found->checked = matches;
    found->at = r.next_at;
    found->size = static_cast<std::uint32_t>(used);
    ++r.found_blocks;
    return true;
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
    if ((!r.checked && !r.claimed) || !r.whole || r.hashed.load(std::memory_order_relaxed) != index) {
        return;
    }
    const std::lock_guard<std::mutex> held(r.hash_lock);
    if (!r.hash_stopped && r.hashed.load(std::memory_order_relaxed) == index) {
        hasher_update(r.hasher.get(), plain,
                      static_cast<std::size_t>(
                          std::min<std::uint64_t>(LZPT_BLOCK_SIZE, r.hash_total - block_position(index))));
        r.hashed.store(index + 1, std::memory_order_relaxed);
    }
}

// The writer, once the last block is settled and before it is written: a
// damaged trailer's original size, taken when the whole checksum of every
// block restored, cut there, matches the trailer's.
void hold_claimed_size(Restore& r, std::uint32_t index) {
    if (!r.claimed || !r.whole || index + 1 != r.source.block_count) {
        return;
    }
    const std::lock_guard<std::mutex> held(r.hash_lock);
    if (!r.hash_stopped && r.hashed == r.source.block_count &&
        hasher_digest(r.hasher.get()) == r.reader.claimed_checksum) {
        r.size_held = true;
        r.total = r.hash_total;
        r.to = r.total;
    }
}

// The compressed bytes a settled block was restored from: where a salvage
// found it, else what its TOC entry says; none for a block of zeros.
std::uint32_t packed_size(const BlockEntry& e, const lzpt_failure* damage, const Found& found) {
    if (damage != nullptr) {
        return 0;
    }
    return found.found ? found.size : get_le32(e.toc + 4);
}

// Before a window's first block: where the block before it ends, as its
// TOC entry says, for a walk that starts right after it.
void start_walk(Restore& r) {
    if (!r.walk || r.first_block == 0 || r.first_block >= r.end_block) {
        return;
    }
    BlockEntry before;
    read_entry(r, r.first_block - 1, before);
    lzpt_toc_entry entry{};
    r.next_at = before.toc_status == LZPT_STATUS_OK &&
                        parse_toc_entry(before.toc, r.source.size, 0, &entry) == LZPT_STATUS_OK
                    ? entry.block_offset + entry.compressed_size
                    : 0;
}

// The writer, once block `index` has reached the output, in table order.
void reached(Restore& r, std::uint32_t index, const lzpt_failure* damage, const Found& found, std::uint32_t packed) {
    r.done += block_bytes(r, index);
    if (found.found && r.options.found != nullptr) {
        r.options.found(r.options.progress_context, index, found.at, found.size, found.checked ? 1 : 0);
    }
    if (r.options.progress_packed != nullptr) {
        r.options.progress_packed(r.options.progress_context, index, r.done, packed, damage);
    } else if (r.options.progress != nullptr) {
        r.options.progress(r.options.progress_context, index, r.done, damage);
    }
}

// Writes `count` blocks from block `first`, `bytes` bytes at `data` (the
// output's part of them, from block_skip of the first), in one call of the
// output. `whole` is the count of them the output took whole: all of them,
// or on a refusal those before the block the failure names, the first of
// the call unless the output tells how much it took.
bool write_blocks(Restore& r, std::uint32_t first, std::uint32_t count, const std::uint8_t* data, std::size_t bytes,
                  std::uint32_t& whole) {
    whole = count;
    if (bytes == 0) {
        return true;
    }
    errno = 0;
    std::size_t taken = 0;
    const int refused = r.output.write_counted != nullptr
                            ? r.output.write_counted(r.output.context, data, bytes, &taken)
                            : r.output.write(r.output.context, data, bytes);
    if (refused == 0) {
        return true;
    }
    const int error = errno;
    // The restored data's position the output reached; a refusal after every
    // byte was taken fails the last block.
    const std::uint64_t reached_to = std::max(r.from, block_position(first)) + std::min(taken, bytes);
    whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(reached_to / LZPT_BLOCK_SIZE - first, count - 1));
    r.failure = failure_of(LZPT_STATUS_WRITE_ERROR, LZPT_AT_WRITE, first + whole, error);
    return false;
}

// Every block, one after the other on this thread, through the output's
// in-order write, in runs of up to `run_blocks` blocks decoded one after the
// other into `run`, one write a run. A block's failure counts after every
// block before it has been written; a failed write names the first block
// the output did not take whole. False when the restore failed (`r.failure`
// says how).
bool restore_sequentially(Restore& r, std::uint8_t* compressed, std::uint8_t* run, std::uint32_t run_blocks) {
    std::uint32_t first = r.first_block;  // the run's first block
    std::uint32_t pending = 0;            // blocks of the run decoded and not yet written
    std::size_t pending_bytes = 0;
    std::array<lzpt_failure, RUN_BLOCKS> damage{};  // of the run's salvaged blocks
    std::array<bool, RUN_BLOCKS> is_damaged{};
    std::array<Found, RUN_BLOCKS> found{};
    std::array<std::uint32_t, RUN_BLOCKS> packed{};
    const auto write_run = [&] {
        std::uint32_t whole = 0;
        const bool written = write_blocks(r, first, pending, run + block_skip(r, first), pending_bytes, whole);
        for (std::uint32_t k = 0; k < whole; ++k) {
            reached(r, first + k, is_damaged[k] ? &damage[k] : nullptr, found[k], packed[k]);
        }
        first += pending;
        pending = 0;
        pending_bytes = 0;
        return written;
    };
    for (std::uint32_t index = r.first_block; index < r.end_block; ++index) {
        BlockEntry entry;
        read_entry(r, index, entry);
        std::uint8_t* const plain = run + std::size_t{pending} * LZPT_BLOCK_SIZE;
        BlockResult result = restore_block(r.source, index, entry, {compressed, plain}, true);
        found[pending] = Found{};
        if (result.failure.status != LZPT_STATUS_OK && found_back_to_back(r, entry, result, plain, &found[pending])) {
            result = BlockResult{};
            result.failure.block = index;
        }
        is_damaged[pending] = result.failure.status != LZPT_STATUS_OK;
        settled(r, entry, result, found[pending]);
        if (is_damaged[pending]) {
            if (!salvaged(r, result, plain)) {
                if (write_run()) {
                    r.failure = result.failure;
                }
                return false;
            }
            damage[pending] = result.failure;
        }
        packed[pending] = packed_size(entry, is_damaged[pending] ? &result.failure : nullptr, found[pending]);
        hash_block(r, index, plain);
        hold_claimed_size(r, index);
        ++pending;
        pending_bytes += block_bytes(r, index);
        if ((pending == run_blocks || (index + 1) % RUN_BLOCKS == 0) && !write_run()) {
            return false;
        }
    }
    return write_run();
}

// A block in flight. The writer fills its index and TOC entry and hands it
// to the pool; the thread that decodes it sets the result; the writer reads
// it once the pool says it is done.
struct Slot {
    std::uint32_t index = 0;
    BlockEntry entry;
    BlockResult result;
    Found found;  // set by the writer
};

// What the writer and the pool's threads share.
struct Pipeline {
    Restore& r;
    const Ring& ring;
    std::array<Slot, MAX_SLOTS> slots{};

    Pipeline(Restore& restore, const Ring& buffers) : r(restore), ring(buffers) {}
};

// On any of the pool's threads: the block of slot `n` fetched with the
// thread's buffer, decoded, checked, and taken into the whole checksum when
// every block before it is.
void decode_slot(void* context, int n, int worker) {
    auto& p = *static_cast<Pipeline*>(context);
    Slot& slot = p.slots[static_cast<std::size_t>(n)];
    const BlockBuffers buffers = p.ring.buffers(static_cast<unsigned>(n), static_cast<unsigned>(worker));
    slot.result = restore_block(p.r.source, slot.index, slot.entry, buffers, false);
    if (slot.result.failure.status == LZPT_STATUS_OK && !slot.result.large) {
        hash_block(p.r, slot.index, buffers.plain);
    }
}

// The writer's part for block `index` before it is written, in table order:
// a large claim decoded, a damaged block salvaged, the block taken into the
// whole checksum. False when the block ends the restore.
bool settle(Pipeline& p, std::uint32_t index, Slot& slot) {
    Restore& r = p.r;
    std::uint8_t* plain = p.ring.plain(index % p.ring.slots);
    if (slot.result.large) {
        slot.result = restore_block(r.source, index, slot.entry, {nullptr, plain}, true);
    }
    slot.found = Found{};
    if (slot.result.failure.status != LZPT_STATUS_OK &&
        found_back_to_back(r, slot.entry, slot.result, plain, &slot.found)) {
        slot.result = BlockResult{};
        slot.result.failure.block = index;
    }
    settled(r, slot.entry, slot.result, slot.found);
    if (slot.result.failure.status != LZPT_STATUS_OK && !salvaged(r, slot.result, plain)) {
        return false;
    }
    hash_block(r, index, plain);
    hold_claimed_size(r, index);
    return true;
}

// Writes blocks `first` to `end` - 1, whose buffers lie one after the other
// in the ring, in one call, and counts those the output took whole. False
// when the output refused them (named at the first it did not take whole).
bool write_run(Pipeline& p, std::uint32_t first, std::uint32_t end) {
    Restore& r = p.r;
    if (first == end) {
        return true;
    }
    const auto bytes = static_cast<std::size_t>(std::min(r.to, block_position(end)) -
                                                std::max(r.from, block_position(first)));
    std::uint32_t whole = 0;
    const bool written = write_blocks(r, first, end - first, p.ring.plain(first % p.ring.slots) + block_skip(r, first),
                                      bytes, whole);
    for (std::uint32_t index = first; index < first + whole; ++index) {
        const Slot& slot = p.slots[index % p.ring.slots];
        const lzpt_failure* damage = slot.result.failure.status != LZPT_STATUS_OK ? &slot.result.failure : nullptr;
        reached(r, index, damage, slot.found, packed_size(slot.entry, damage, slot.found));
    }
    return written;
}

// The blocks on the ordered pool: `workers` threads fetch, decode and check
// them, and the writer (the calling thread) writes them in table order, a
// run of RUN_BLOCKS a call, decoding blocks itself whenever the next one is
// not ready yet. False when the restore failed (`p.r.failure` says how).
bool restore_in_parallel(Pipeline& p, unsigned workers) {
    Restore& r = p.r;
    const unsigned slots = p.ring.slots;
    const std::uint32_t count = r.end_block;
    OrderedPoolPtr pool(ordered_pool_new(decode_slot, &p, static_cast<int>(workers), static_cast<int>(slots), true));
    if (!pool) {
        return restore_sequentially(r, p.ring.buffers(0, 0).compressed, p.ring.plain(0),
                                    std::min(RUN_BLOCKS, p.ring.slots));
    }
    std::uint32_t filled = r.first_block;
    for (std::uint32_t first = r.first_block; first < count;) {
        const std::uint32_t end = std::min(count, (first / RUN_BLOCKS + 1) * RUN_BLOCKS);
        for (std::uint32_t index = first; index < end; ++index) {
            for (; filled < count && filled - first < slots; ++filled) {
                Slot& slot = p.slots[filled % slots];
                slot.index = filled;
                read_entry(r, filled, slot.entry);
                ordered_pool_submit(pool.get(), static_cast<int>(filled % slots));
            }
            ordered_pool_wait(pool.get(), static_cast<int>(index % slots));
            if (!settle(p, index, p.slots[index % slots])) {
                if (write_run(p, first, index)) {
                    r.failure = p.slots[index % slots].result.failure;
                }
                return false;
            }
        }
        if (!write_run(p, first, end)) {
            return false;
        }
        first = end;
    }
    return true;
}

// The relay: for an output that any thread may write in turn (the library's
// descriptor output) and a restore that stops at the first damaged block,
// every thread claims whole runs, decodes each into a run buffer of its own
// (two, so that it decodes the next while the run before waits for its
// turn), and writes a run itself when the baton reaches it: the restored
// bytes are copied out of the cache of the core that made them, where the
// ring above has the writer's core fetch them from the others'. What the
// baton's holder does for its run is the writer's part above, in table
// order: a large claim decoded, the whole checksum taken, the first failing
// block ending the restore. The calling thread is one of the relay and
// makes every progress call, in order, once the blocks have been written.
constexpr unsigned MAX_RELAY_THREADS = 8;
constexpr std::uint32_t BATON_STOPPED = UINT32_MAX;
// Blocks written and not yet reported by the calling thread, which reports
// at every move of the baton: about the runs the threads hold (two each),
// and as many again once the runs are all claimed; the ring of their packed
// sizes has room for twice that (see Relay::packed for a longer lag).
constexpr std::uint32_t RELAY_PACKED_RING = 8 * MAX_RELAY_THREADS * RUN_BLOCKS;

// A run a relay thread holds: its blocks' entries and outcomes.
struct RelayRun {
    std::uint32_t run = 0;  // blocks run * RUN_BLOCKS on, within the window
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::array<BlockEntry, RUN_BLOCKS> entries{};
    std::array<BlockResult, RUN_BLOCKS> results{};
    std::uint8_t* plain = nullptr;  // RUN_BLOCKS blocks
};

// What a relay thread holds: two runs' buffers and its compressed bytes.
struct RelayThread {
    std::array<RelayRun, 2> runs{};
    unsigned held = 0;  // runs decoded and not yet written, the older first
    unsigned oldest = 0;
    std::uint8_t* compressed = nullptr;
};

struct Relay {
    Restore& r;
    std::mutex claim_lock;       // the next run and the TOC and checksum windows
    std::uint32_t next_run = 0;  // under claim_lock
    std::uint32_t end_run = 0;
    // The run whose turn it is to be written, or BATON_STOPPED: read at any
    // time, moved under baton_lock so that a thread waiting for it to move
    // misses no move.
    std::atomic<std::uint32_t> baton{0};
    std::mutex baton_lock;
    std::condition_variable baton_moved;
    std::atomic<std::uint32_t> written_end{0};  // the block after the last one written
    std::uint32_t reported = 0;                 // the calling thread's: blocks whose progress calls are made
    // The packed size of each block written, at its index modulo the ring's
    // size: set by the baton's holder before written_end passes it.
    // Atomic, so that a calling thread held off its reports for longer than
    // the ring lasts (descheduled while the others write 64 runs) reads a
    // later block's size, not a torn one: a wrong figure on a progress line,
    // never a wrong byte.
    std::array<std::atomic<std::uint32_t>, RELAY_PACKED_RING> packed{};
    // What a refused write raised on the thread that made it (SIGPIPE,
    // SIGXFSZ), for the calling thread to raise once the threads are done.
    int write_signal = 0;
    std::unique_ptr<RelayThread[]> threads;

    explicit Relay(Restore& restore) : r(restore) {}
};

void move_baton(Relay& relay, std::uint32_t to) {
    {
        const std::lock_guard<std::mutex> held(relay.baton_lock);
        relay.baton.store(to, std::memory_order_release);
    }
    relay.baton_moved.notify_all();
}

void stop_relay(Relay& relay) { move_baton(relay, BATON_STOPPED); }

// Waits until the baton is no longer at `at`.
void wait_for_baton(Relay& relay, std::uint32_t at) {
    std::unique_lock<std::mutex> held(relay.baton_lock);
    relay.baton_moved.wait(held, [&] { return relay.baton.load(std::memory_order_acquire) != at; });
}

// The calling thread's progress calls for the blocks written so far.
void report_written(Relay& relay) {
    const std::uint32_t end = relay.written_end.load(std::memory_order_acquire);
    for (; relay.reported < end; ++relay.reported) {
        reached(relay.r, relay.reported, nullptr, Found{},
                relay.packed[relay.reported % RELAY_PACKED_RING].load(std::memory_order_relaxed));
    }
}

// Claims the next run into `run` and reads its entries. False when none is left.
bool claim_run(Relay& relay, RelayRun& run) {
    Restore& r = relay.r;
    const std::lock_guard<std::mutex> held(relay.claim_lock);
    if (relay.next_run == relay.end_run) {
        return false;
    }
    run.run = relay.next_run++;
    run.first = std::max(r.first_block, run.run * RUN_BLOCKS);
    run.end = std::min(r.end_block, (run.run + 1) * RUN_BLOCKS);
    for (std::uint32_t index = run.first; index < run.end; ++index) {
        read_entry(r, index, run.entries[index - run.first]);
    }
    return true;
}

// The baton's holder: settles and writes `run`, then passes the baton on
// (or stops the relay when the run ends the restore).
void write_relay_run(Relay& relay, RelayRun& run) {
    Restore& r = relay.r;
    std::uint32_t end = run.end;
    bool failed = false;
    for (std::uint32_t index = run.first; index < run.end; ++index) {
        const std::size_t k = index - run.first;
        std::uint8_t* const plain = run.plain + k * LZPT_BLOCK_SIZE;
        if (run.results[k].large) {
            run.results[k] = restore_block(r.source, index, run.entries[k], {nullptr, plain}, true);
        }
        if (run.results[k].failure.status != LZPT_STATUS_OK) {
            r.failure = run.results[k].failure;
            end = index;
            failed = true;
            break;
        }
        hash_block(r, index, plain);
    }
    if (end > run.first) {
        for (std::uint32_t index = run.first; index < end; ++index) {
            relay.packed[index % RELAY_PACKED_RING].store(packed_size(run.entries[index - run.first], nullptr, Found{}),
                                                          std::memory_order_relaxed);
        }
        const std::uint64_t start = std::max(r.from, block_position(run.first));
        const auto bytes = static_cast<std::size_t>(std::min(r.to, block_position(end)) - start);
        std::uint32_t whole = 0;
        const bool written = write_blocks(r, run.first, end - run.first, run.plain + block_skip(r, run.first), bytes,
                                          whole);
        relay.written_end.store(run.first + whole, std::memory_order_release);
        if (!written) {
            relay.write_signal = take_write_signal();
            stop_relay(relay);
            return;
        }
    }
    if (failed) {
        stop_relay(relay);
        return;
    }
    move_baton(relay, run.run + 1);
}

// Whether `t`'s older run may be written now; writes it if so.
bool write_if_turn(Relay& relay, RelayThread& t) {
    if (t.held == 0) {
        return false;
    }
    RelayRun& run = t.runs[t.oldest];
    if (relay.baton.load(std::memory_order_acquire) != run.run) {
        return false;
    }
    write_relay_run(relay, run);
    t.oldest ^= 1;
    --t.held;
    return true;
}

// One relay thread's part, `caller` for the calling thread.
void relay_loop(Relay& relay, RelayThread& t, bool caller) {
    Restore& r = relay.r;
    for (;;) {
        // The baton as seen before this thread looks whether it is its
        // turn: the wait below ends as soon as it moves from there, so that
        // a move to this thread's run between the look and the wait is not
        // missed.
        const std::uint32_t baton = relay.baton.load(std::memory_order_acquire);
        if (baton == BATON_STOPPED) {
            return;
        }
        if (write_if_turn(relay, t)) {
            continue;
        }
        if (caller) {
            report_written(relay);
        }
        if (t.held < 2) {
            RelayRun& run = t.runs[(t.oldest + t.held) % 2];
            if (claim_run(relay, run)) {
                for (std::uint32_t index = run.first; index < run.end; ++index) {
                    const std::size_t k = index - run.first;
                    run.results[k] = restore_block(r.source, index, run.entries[k],
                                                   {t.compressed, run.plain + k * LZPT_BLOCK_SIZE}, false);
                    // A run waiting for its turn is written as soon as it comes.
                    if (write_if_turn(relay, t) && caller) {
                        report_written(relay);
                    }
                }
                ++t.held;
                continue;
            }
        }
        if (t.held == 0) {
            return;
        }
        wait_for_baton(relay, baton);
    }
}

void relay_worker(void* context, int slot, int /*worker*/) {
    auto& relay = *static_cast<Relay*>(context);
    relay_loop(relay, relay.threads[static_cast<std::size_t>(slot) + 1], false);
}

// Restores the window with `threads` relay threads, the calling thread one
// of them. False when the memory for it cannot be had (nothing is done
// then), or when the restore failed (`r.failure` says how).
bool restore_relayed(Restore& r, unsigned threads, bool& done) {
    done = false;
    const std::size_t per_thread = std::size_t{LZPT_BLOCK_SIZE} * RUN_BLOCKS * 2 + BLOCK_INPUT_CAPACITY;
    const FreeBuffer memory(static_cast<std::uint8_t*>(allocate_reused(per_thread * threads)));
    Relay relay(r);
    relay.threads.reset(new (std::nothrow) RelayThread[threads]);
    if (!memory || !relay.threads) {
        return false;
    }
    for (unsigned n = 0; n < threads; ++n) {
        std::uint8_t* const base = memory.get() + per_thread * n;
        RelayThread& t = relay.threads[n];
        t.runs[0].plain = base;
        t.runs[1].plain = base + std::size_t{LZPT_BLOCK_SIZE} * RUN_BLOCKS;
        t.compressed = base + std::size_t{LZPT_BLOCK_SIZE} * RUN_BLOCKS * 2;
    }
    relay.next_run = r.first_block / RUN_BLOCKS;
    relay.end_run = (r.end_block + RUN_BLOCKS - 1) / RUN_BLOCKS;
    relay.baton.store(relay.next_run);
    relay.written_end.store(r.first_block);
    relay.reported = r.first_block;
    {
        // A helping pool, so that one worker is started too; a slot no
        // worker started yet is run by the wait below, and finds nothing
        // left to do.
        const OrderedPoolPtr pool(
            ordered_pool_new(relay_worker, &relay, static_cast<int>(threads - 1), static_cast<int>(threads - 1), true));
        if (pool) {
            for (unsigned w = 0; w + 1 < threads; ++w) {
                ordered_pool_submit(pool.get(), static_cast<int>(w));
            }
        }
        relay_loop(relay, relay.threads[0], true);
        if (pool) {
            for (unsigned w = 0; w + 1 < threads; ++w) {
                ordered_pool_wait(pool.get(), static_cast<int>(w));
            }
        }
    }
    report_written(relay);
    // As a write of this thread would have: SIGPIPE, SIGXFSZ end the
    // program at their default action, before the restore returns.
    if (relay.write_signal != 0) {
        raise_signal(relay.write_signal);
    }
    done = true;
    return r.failure.status == LZPT_STATUS_OK;
}

bool run(Restore& r, unsigned threads) {
    const std::uint32_t blocks = r.end_block - r.first_block;
    if (blocks == 0) {
        return true;
    }
    threads = threads_for(threads);
    if (blocks < 2) {
        threads = 1;
    }
    if (threads > 1 && r.options.salvage == 0 && output_any_thread(r.output)) {
        bool relayed = false;
        const bool restored = restore_relayed(r, std::min({threads, MAX_RELAY_THREADS, blocks}), relayed);
        if (relayed) {
            return restored;
        }
    }
    Ring ring;
    // A ring of no more blocks than there are (the runs never wrap around
    // it then); one that cannot be had falls back to one thread.
    if (threads > 1 && !ring.allocate(std::min(ring_slots(threads), r.source.block_count), threads)) {
        threads = 1;
    }
    if (threads == 1) {
        // Runs of blocks decoded one after the other (no more blocks than
        // there are), or without the memory for a run, one block at a time.
        const std::uint32_t run_blocks = std::min(RUN_BLOCKS, blocks);
        if (!ring.allocate(run_blocks, 1) && (run_blocks == 1 || !ring.allocate(1, 1))) {
            r.failure = failure_of(LZPT_STATUS_NO_MEMORY, LZPT_AT_BLOCK, 0, ENOMEM);
            return false;
        }
        return restore_sequentially(r, ring.buffers(0, 0).compressed, ring.plain(0), ring.slots);
    }
    Pipeline pipeline(r, ring);
    // The writer is the pool's last thread.
    return restore_in_parallel(pipeline, std::min(threads - 1, blocks - 1));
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
    r.sums_read = r.checked || (options.salvage != 0 && reader.claimed);
    r.walk = options.salvage != 0 &&
             (r.sums_read || reader.trailer == LZPT_TRAILER_DAMAGED || reader.trailer == LZPT_TRAILER_MISSING);
    r.total = reader_restored_size(reader);
    if (options.window_offset > r.total) {
        result->failure = failure_of(LZPT_STATUS_OUT_OF_RANGE, LZPT_AT_NOTHING);
        return LZPT_STATUS_OUT_OF_RANGE;
    }
    r.from = options.window_offset;
    r.to = options.window_length == 0 ? r.total : r.from + std::min(options.window_length, r.total - r.from);
    r.whole = r.from == 0 && r.to == r.total;
    r.first_block = static_cast<std::uint32_t>(r.from / LZPT_BLOCK_SIZE);
    r.end_block = r.to == r.from ? r.first_block
                                 : static_cast<std::uint32_t>((r.to + LZPT_BLOCK_SIZE - 1) / LZPT_BLOCK_SIZE);
    r.claimed = options.salvage != 0 && !r.checked && reader.claimed && r.whole;
    r.hash_total = r.claimed ? reader.claimed_size : r.total;
    bool done = false;
    FreeBuffer sums;
    if (r.sums_read) {
        if (r.checked || r.claimed) {
            r.hasher.reset(hasher_new());
        }
        sums.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(1, std::size_t{capacity} * 8))));
        r.sums.entries = sums.get();
        r.sums.capacity = capacity;
        r.sums.at = reader.base + reader.trailer_at + TRAILER_HEAD_SIZE;
    }
    if (r.toc.entries == nullptr || (r.sums_read && !sums) || ((r.checked || r.claimed) && !r.hasher)) {
        r.failure = failure_of(LZPT_STATUS_NO_MEMORY, LZPT_AT_HEADER, 0, ENOMEM);
    } else {
        start_walk(r);
        done = run(r, threads);
    }
    if (done && r.checked && r.whole && !r.damaged && hasher_digest(r.hasher.get()) != reader.original_checksum) {
        r.failure = failure_of(LZPT_STATUS_CHECKSUM, LZPT_AT_END, reader.header.block_count);
    }
    result->failure = r.failure;
    result->restored = r.done;
    result->damaged_blocks = r.damaged_blocks;
    result->found_blocks = r.found_blocks;
    result->size_held = r.size_held ? 1 : 0;
    return r.failure.status;
}

}  // namespace lzpt
