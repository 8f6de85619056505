// lzpt_push_decoder: a container lzpt wrote, restored from bytes pushed in
// as they arrive. The container is taken in its order: the header, the
// blocks back to back from byte 16 (each decoded straight from the input
// where it lies, found where its chunks end, and given out; across a seam
// between pieces of input the chunk scan decodes it, so that no compressed
// byte is held), what lies
// between the last block and the TOC (passed over), the TOC (each entry
// against the block found), the trailer (each block checksum against the
// block's, its own checksum, the whole data's) and the footer. Only the last
// block waits, for the original size and every check. Nothing here prints.
//
// With threads, the calling thread finds where each block ends (the
// block-end scan, which writes nothing) and gathers its bytes into a job
// for the pool's threads to decode and check; while the pool has more jobs
// waiting than threads, it decodes the next block itself as it arrives,
// which needs no scan, and it decodes waiting jobs whenever it must wait
// for one. It takes the jobs back in order and gives them out. A block
// larger than a job holds (never one that lzpt writes) is decoded on the
// calling thread as it arrives, as with one thread. What comes out, and
// every failure, is that of one thread.
//
// With an output of its own, the decoder writes each block there instead
// of giving it: with threads, the thread that ends a block's decode writes
// it when every block before it is written, and then each later one that
// is ready, one writer at a time, so that a block mostly leaves from the
// core that decoded it, with the whole checksum taken there; the calling
// thread takes the jobs back once written.
#include "push_decoder.h"

#include "block_scan.h"
#include "failure.h"
#include "lzpt.h"
#include "lzpt_block_extent.h"
#include "lzpt_block_reader.h"
#include "lzpt_container.h"
#include "lzpt_owned.h"
#include "lzpt_trailer.h"
#include "ordered_pool.h"
#include "signals.h"
#include "thread_limit.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace lzpt {

namespace {

using Buffer = std::unique_ptr<std::uint8_t[]>;

std::uint8_t* allocate(std::size_t size) { return new (std::nothrow) std::uint8_t[size]; }

constexpr std::uint64_t BLOCK = LZPT_BLOCK_SIZE;
enum class Stage {
    Header,
    Blocks,
    Gap,  // bytes after the last block, before the TOC
    Toc,
    TrailerHead,
    TrailerSums,
    TrailerEnd,  // the trailer's own checksum
    Footer,
    Ended,  // every byte of the container taken; its last output may wait
    Failed,
};

// Bytes of a block a job holds: more than any block lzpt writes (its
// largest, a block stored, is 65,544 bytes).
constexpr std::size_t JOB_INPUT = std::size_t{72} * 1024;

// A block handed to the pool's threads: its bytes, and what decoding them
// gives.
struct PushJob {
    Buffer in;
    Buffer out;                // its LZPT_BLOCK_SIZE restored bytes
    std::size_t size = 0;      // bytes held in `in`
    std::uint64_t extent = 0;  // the block's compressed bytes
    // Decoded (or found damaged) on the calling thread: never handed to the
    // pool.
    bool decoded = false;
    bool give = false;  // given out once taken back; the container's last block waits instead
    lzpt_status status = LZPT_STATUS_OK;
    std::uint8_t method = 0;
    std::uint64_t sum = 0;     // the restored bytes' checksum
    std::uint64_t number = 0;  // its place among the jobs submitted
    // With an output, under write_lock: `number` + 1 once decoded, to be
    // written in turn (a slot's later job is not ready while an earlier one's
    // number stays there).
    std::uint64_t ready = 0;
};

// The jobs, used in turn: job n % count is the n-th submitted. Each is
// submitted, taken back in order once decoded, and released once given.
struct PushJobs {
    std::unique_ptr<PushJob[]> job;
    int count = 0;
    int workers = 0;  // the pool's threads
    std::uint64_t submitted = 0;
    std::uint64_t taken_back = 0;
    std::uint64_t released = 0;

    // With an output: the jobs written in turn, by whichever thread ends a
    // job's decode when the jobs before it are written. Under write_lock:
    // `write_next` (the job next to be written), `writing` (a thread is
    // writing: the jobs that get ready meanwhile are its to write),
    // `write_stopped` (at job `write_next`, which failed or whose write was
    // refused: nothing more is written) and `awaited` (the calling thread
    // waits for a write).
    const lzpt_output* sink = nullptr;  // the decoder's output, or none: blocks given in the caller's room
    Hasher* whole = nullptr;            // the current container's, set before its first job
    std::mutex write_lock;
    std::condition_variable written;
    std::uint64_t write_next = 0;
    bool writing = false;
    bool write_stopped = false;
    bool awaited = false;
    int write_error = 0;   // the refused write's errno
    int write_signal = 0;  // what it raised on a thread of the pool

    OrderedPoolPtr pool;  // last: its threads stop before anything they use goes

    int slot(std::uint64_t n) const { return static_cast<int>(n % static_cast<std::uint64_t>(count)); }
    PushJob& of(std::uint64_t n) const { return job[static_cast<std::size_t>(slot(n))]; }
};

// Job `n` is decoded: written, with every later one that is ready, when the
// jobs before it are written and no other thread is writing. A job that
// failed, or a refused write, stops the writes there; a container's last
// block (not `give`) is passed over, to be given once the container ends.
void job_ready(PushJobs& jobs, std::uint64_t n) {
    std::unique_lock<std::mutex> held(jobs.write_lock);
    jobs.of(n).ready = n + 1;
    if (jobs.writing) {
        return;
    }
    jobs.writing = true;
    while (!jobs.write_stopped && jobs.of(jobs.write_next).ready == jobs.write_next + 1) {
        PushJob& j = jobs.of(jobs.write_next);
        held.unlock();
        bool stop = j.status != LZPT_STATUS_OK;
        int error = 0;
        int signal = 0;
        if (!stop && j.give) {
            hasher_update(jobs.whole, j.out.get(), LZPT_BLOCK_SIZE);
            errno = 0;
            if (jobs.sink->write(jobs.sink->context, j.out.get(), LZPT_BLOCK_SIZE) != 0) {
                error = errno;
                signal = take_write_signal();
                stop = true;
            }
        }
        held.lock();
        if (stop) {
            jobs.write_stopped = true;
            jobs.write_error = error;
            jobs.write_signal = signal;
            break;
        }
        ++jobs.write_next;
    }
    jobs.writing = false;
    if (jobs.awaited) {
        jobs.written.notify_one();
    }
}

// Whether job `n`, the oldest not taken back, has had its turn to be written
// (written, passed over, or where the writes stopped); with `wait`, waits
// for that. `*stopped`, when not null, is then whether the writes stopped
// at it (it failed, or its write was refused).
bool job_written(PushJobs& jobs, std::uint64_t n, bool wait, bool* stopped = nullptr) {
    std::unique_lock<std::mutex> held(jobs.write_lock);
    const auto turn_had = [&] { return jobs.write_next > n || jobs.write_stopped; };
    if (!wait) {
        return turn_had();
    }
    jobs.awaited = true;
    jobs.written.wait(held, turn_had);
    jobs.awaited = false;
    if (stopped != nullptr) {
        *stopped = jobs.write_next == n;
    }
    return true;
}

// The pool's work: a job's block decoded and its checksum taken, and with
// an output, written in turn.
void decode_job(void* context, int slot, int /*worker*/) {
    auto& jobs = *static_cast<PushJobs*>(context);
    PushJob& j = jobs.job[static_cast<std::size_t>(slot)];
    j.status = decode_block(j.in.get(), j.size, j.out.get(), &j.method);
    if (j.status == LZPT_STATUS_OK) {
        j.sum = checksum_of(j.out.get(), LZPT_BLOCK_SIZE);
    }
    if (jobs.sink != nullptr) {
        job_ready(jobs, j.number);
    }
}

}  // namespace

}  // namespace lzpt

struct lzpt_push_decoder {
    lzpt::Stage stage = lzpt::Stage::Header;
    std::uint64_t taken = 0;  // input, of every container
    std::uint64_t given = 0;  // output, of every container
    std::uint32_t containers = 0;
    std::uint64_t container_start = 0;
    std::uint64_t at = 0;  // bytes of the current container taken

    // The header, and where its parts lie.
    std::uint32_t toc_offset = 0;
    std::uint32_t toc_size = 0;
    std::uint32_t block_count = 0;
    std::uint64_t trailer_at = 0;
    std::uint64_t trailer_end = 0;
    std::uint64_t container_size = 0;  // the footer's end

    // A field gathered from pieces of input: the header, an entry, the
    // trailer's head, a checksum, the footer.
    std::uint8_t field[lzpt::FOOTER_SIZE] = {};
    std::size_t field_filled = 0;

    // The block being decoded, into `plain`: straight from the input by
    // `decode`, or by the decoding `scan` across a seam between pieces.
    // Where it is decoded: straight into the caller's room when that holds
    // a block (`direct`: it is given there, or moved to `plain` if it must
    // wait or the call ends before it does), else into `plain`.
    std::uint8_t* block_out = nullptr;
    lzpt_out_buffer* out = nullptr;  // the call's
    lzpt_output sink{};              // where the output goes instead, with `writes`
    std::uint64_t block_start = 0;
    lzpt::BlockDecode decode;
    lzpt::BlockScan scan;
    std::uint32_t found = 0;  // blocks found and decoded
    bool in_block = false;
    bool by_scan = false;
    bool direct = false;
    bool writes = false;  // to `sink`
    // Of each block found: its checksum and compressed size, until the
    // trailer and TOC say theirs.
    std::vector<std::uint64_t> sums;
    std::vector<std::uint32_t> sizes;

    // The block being given out: plain[out_from, out_to).
    lzpt::Buffer plain;
    std::size_t out_from = 0;
    std::size_t out_to = 0;
    std::size_t last_bytes = 0;  // of the last block, once the original size is known

    lzpt::HasherPtr whole;  // the restored data, in order
    lzpt::HasherPtr own;    // the trailer's bytes before its own checksum
    std::uint64_t original_size = 0;
    std::uint64_t original_checksum = 0;

    std::uint32_t entries_seen = 0;
    std::uint64_t entry_at = 0;  // where entry `entries_seen` must say its block starts
    std::uint32_t sums_seen = 0;
    // The first block whose TOC entry does not name it, and the first whose
    // checksum differs from the trailer's: told once the trailer and footer
    // are found intact, as a restore tells them after the trailer's checks.
    lzpt_failure toc_fault{};
    bool sum_fault = false;
    std::uint32_t sum_fault_block = 0;

    lzpt_trailer_state trailer = LZPT_TRAILER_NONE;
    lzpt_failure failure{};

    // With threads: the jobs. `scanned` counts the blocks of the container
    // found so far (`found` those taken back); the block in hand is gathered
    // into the job after the last submitted, or decoded here into it
    // (`job_inline`): from its start while the pool is behind, or once it
    // outgrew the job. `stopped`: a block was found damaged, and nothing
    // more is taken. Output is given from `give_from`: `plain`, or the job
    // taken back last while `giving_job`.
    std::unique_ptr<lzpt::PushJobs> jobs;
    std::uint32_t scanned = 0;
    bool job_inline = false;
    bool stopped = false;
    const std::uint8_t* give_from = nullptr;
    bool giving_job = false;
};

namespace lzpt {

namespace {

using Decoder = lzpt_push_decoder;

lzpt_status fail(Decoder& d, lzpt_status status, lzpt_failure_place place, std::uint32_t block,
                 std::uint8_t method = 0) {
    d.stage = Stage::Failed;
    d.failure = failure_of(status, place, block, 0, method);
    return status;
}

// The output refused block `block`'s bytes, leaving errno `error`.
lzpt_status fail_write(Decoder& d, std::uint32_t block, int error) {
    d.stage = Stage::Failed;
    d.failure = failure_of(LZPT_STATUS_WRITE_ERROR, LZPT_AT_WRITE, block, error);
    return LZPT_STATUS_WRITE_ERROR;
}

lzpt_status fail_trailer(Decoder& d, lzpt_trailer_state state) {
    d.trailer = state;
    return fail(d, LZPT_STATUS_BAD_TRAILER, LZPT_AT_TRAILER, 0);
}

// The input a stage works through: `size` bytes at `data`, `used` of them
// taken.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t used;

    std::size_t left() const { return size - used; }
};

void take(Decoder& d, Input& in, std::size_t n) {
    in.used += n;
    d.at += n;
    d.taken += n;
}

// Gathers the field up to `need` bytes; true once it holds them.
bool gather(Decoder& d, Input& in, std::size_t need) {
    const std::size_t n = std::min(need - d.field_filled, in.left());
    if (n == 0) {
        return d.field_filled == need;
    }
    std::memcpy(d.field + d.field_filled, in.data + in.used, n);
    d.field_filled += n;
    take(d, in, n);
    return d.field_filled == need;
}

void next_field(Decoder& d, Stage stage) {
    d.stage = stage;
    d.field_filled = 0;
}

void start_container(Decoder& d) {
    d.stage = Stage::Header;
    d.container_start = d.taken;
    d.at = 0;
    d.field_filled = 0;
    d.in_block = false;
    d.found = 0;
    d.scanned = 0;
    d.job_inline = false;
    d.stopped = false;
    d.sums.clear();
    d.sizes.clear();
    d.out_from = d.out_to = 0;
    d.last_bytes = 0;
    d.entries_seen = 0;
    d.sums_seen = 0;
    d.toc_fault = lzpt_failure{};
    d.sum_fault = false;
    d.trailer = LZPT_TRAILER_NONE;
    d.block_count = 0;
}

// The header: the magic after 4 bytes, the mark after 8, the rest after 16.
// Returns false when more input is wanted.
bool header(Decoder& d, Input& in, lzpt_status& status) {
    const std::size_t want = d.field_filled < 4 ? 4 : d.field_filled < 8 ? 8 : LZPT_HEADER_SIZE;
    if (!gather(d, in, want)) {
        return false;
    }
    if (want == 4) {
        if (std::memcmp(d.field, "TPZL", 4) != 0) {
            status = fail(d, LZPT_STATUS_BAD_MAGIC, LZPT_AT_HEADER, 0);
        }
        return true;
    }
    if (want == 8) {
        if (std::memcmp(d.field + 4, CONTAINER_MARK, sizeof CONTAINER_MARK) != 0) {
            status = fail(d, LZPT_STATUS_NOT_STREAMABLE, LZPT_AT_HEADER, 0);
        }
        return true;
    }
    d.toc_offset = get_le32(d.field + 8);
    d.toc_size = get_le32(d.field + 12);
    d.block_count = d.toc_size / LZPT_TOC_ENTRY_SIZE;
    d.trailer_at = std::uint64_t{d.toc_offset} + d.toc_size;
    d.trailer_end = d.trailer_at + trailer_size_for(d.block_count);
    d.container_size = d.trailer_end + FOOTER_SIZE;
    if (d.toc_offset < LZPT_HEADER_SIZE) {
        // The TOC in the header: no block of lzpt's lies before it.
        status = fail(d, LZPT_STATUS_BAD_TOC, LZPT_AT_HEADER, 0);
        return true;
    }
    d.whole.reset(hasher_new());
    d.own.reset(hasher_new());
    if (!d.whole || !d.own) {
        status = fail(d, LZPT_STATUS_NO_MEMORY, LZPT_AT_HEADER, 0);
        return true;
    }
    if (d.jobs) {
        d.jobs->whole = d.whole.get();
    }
    d.entry_at = LZPT_HEADER_SIZE;
    d.stage = Stage::Blocks;
    return true;
}

// The first of the TOC's faults is the one told.
void toc_fault(Decoder& d, lzpt_status status, lzpt_failure_place place, std::uint32_t block) {
    if (d.toc_fault.status == LZPT_STATUS_OK) {
        d.toc_fault = failure_of(status, place, block);
    }
}

// The block decoded into `plain`, `extent` bytes: checked later against its
// entry and checksum, given out unless it is the container's last.
lzpt_status block_decoded(Decoder& d, std::uint64_t extent) {
    const std::uint32_t index = d.found;
    try {
        d.sums.push_back(checksum_of(d.block_out, LZPT_BLOCK_SIZE));
        d.sizes.push_back(static_cast<std::uint32_t>(extent));
    } catch (const std::bad_alloc&) {
        return fail(d, LZPT_STATUS_NO_MEMORY, LZPT_AT_BLOCK, index);
    }
    ++d.found;
    d.in_block = false;
    // The last block waits, and so does one that ends where the TOC starts
    // when the TOC claims more.
    if (d.found < d.block_count && d.at < d.toc_offset) {
        hasher_update(d.whole.get(), d.block_out, LZPT_BLOCK_SIZE);
        if (d.direct) {
            d.out->pos += LZPT_BLOCK_SIZE;
            d.given += LZPT_BLOCK_SIZE;
        } else {
            d.out_from = 0;
            d.out_to = LZPT_BLOCK_SIZE;
        }
    } else if (d.direct) {
        std::memcpy(d.plain.get(), d.block_out, LZPT_BLOCK_SIZE);
    }
    return LZPT_STATUS_OK;
}

// The block's outcome, once known: `outcome` after `extent` bytes.
void block_ended(Decoder& d, lzpt_status outcome, std::uint8_t method, std::uint64_t extent, lzpt_status& status) {
    status = outcome != LZPT_STATUS_OK ? fail(d, outcome, LZPT_AT_BLOCK, d.found, method) : block_decoded(d, extent);
}

// Where the decode stopped short, the scan goes on, over the bytes left at
// hand.
void scan_from(Decoder& d) {
    const BlockDecode& c = d.decode;
    block_scan_start(d.scan, d.toc_offset - d.block_start);
    d.scan.out = d.block_out;
    d.scan.taken = c.at;
    d.scan.capacity = c.capacity;
    if (c.place == BlockDecode::Place::InLz) {
        d.scan.phase = BlockScan::Phase::LzFlags;
        d.scan.made = c.made;
        d.scan.window = LZPT_BLOCK_SIZE - c.capacity;
    } else if (c.place == BlockDecode::Place::InStored) {
        d.scan.phase = BlockScan::Phase::StoredData;
        d.scan.stored_length = c.made + c.stored_left;
        d.scan.stored_left = c.stored_left;
    }
    d.by_scan = true;
}

// Where the scan handed back, the decode goes on.
void decode_from(Decoder& d) {
    const BlockScan& c = d.scan;
    d.decode = BlockDecode{};
    d.decode.at = c.taken;
    d.decode.capacity = c.capacity;
    if (c.phase == BlockScan::Phase::LzFlags) {
        d.decode.place = BlockDecode::Place::InLz;
        d.decode.made = c.made;
    }
    d.by_scan = false;
}

// What a block's decode on the calling thread gave, once it ended.
struct BlockEnd {
    lzpt_status status;
    std::uint8_t method;
    std::uint64_t extent;
};

enum class Step {
    Ended,  // the block's outcome is known
    More,   // it wants bytes past those at hand
    Went,   // it went on, and may go on with the bytes left
};

// One step of the block's decode on this thread, into `block_out`, over the
// `at_hand` bytes at `data`, `region` bytes from there to the TOC: `n` the
// bytes taken.
Step decode_step(Decoder& d, const std::uint8_t* data, std::size_t at_hand, std::uint64_t region, std::size_t& n,
                 BlockEnd& end) {
    if (!d.by_scan) {
        const std::uint64_t before = d.decode.at;
        lzpt_status outcome = LZPT_STATUS_OK;
        std::uint8_t method = 0;
        const int decided = decode_block_part(d.decode, data, at_hand, region, d.block_out, &outcome, &method);
        n = static_cast<std::size_t>(d.decode.at - before);
        if (decided != 0) {
            end = {outcome, method, d.decode.at};
            return Step::Ended;
        }
        if (n == at_hand) {
            return Step::More;
        }
        scan_from(d);
        return Step::Went;
    }
    n = block_scan_take(d.scan, data, at_hand);
    if (d.scan.phase == BlockScan::Phase::Failed || d.scan.phase == BlockScan::Phase::Done) {
        end = {d.scan.status, d.scan.method, d.scan.taken};
        return Step::Ended;
    }
    if (d.scan.handback) {
        decode_from(d);
        return Step::Went;
    }
    return n > 0 ? Step::Went : Step::More;
}

bool blocks(Decoder& d, Input& in, lzpt_status& status) {
    if (d.found == d.block_count) {
        d.stage = Stage::Gap;
        return true;
    }
    if (!d.in_block) {
        if (d.at == d.toc_offset) {
            // The TOC claims more blocks than lie before it.
            toc_fault(d, LZPT_STATUS_BAD_TOC, LZPT_AT_TOC, d.found);
            d.stage = Stage::Gap;
            return true;
        }
        d.in_block = true;
        d.by_scan = false;
        d.block_start = d.at;
        d.decode = BlockDecode{};
        d.direct = d.out->size - d.out->pos >= LZPT_BLOCK_SIZE;
        d.block_out = d.direct ? d.out->dst + d.out->pos : d.plain.get();
    }
    const std::size_t at_hand = static_cast<std::size_t>(std::min<std::uint64_t>(in.left(), d.toc_offset - d.at));
    std::size_t n = 0;
    BlockEnd end{};
    const Step step = decode_step(d, in.data + in.used, at_hand, d.toc_offset - d.at, n, end);
    take(d, in, n);
    if (step == Step::Ended) {
        block_ended(d, end.status, end.method, end.extent, status);
        return true;
    }
    return step == Step::Went;
}

bool gap(Decoder& d, Input& in) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.left(), d.toc_offset - d.at));
    take(d, in, n);
    if (d.at < d.toc_offset) {
        return n > 0;
    }
    next_field(d, Stage::Toc);
    return true;
}

// Entry `entries_seen` against the block found there.
void check_entry(Decoder& d) {
    const std::uint32_t i = d.entries_seen++;
    lzpt_toc_entry entry{};
    if (parse_toc_entry(d.field, d.container_size, i + 1 == d.block_count ? 1 : 0, &entry) != LZPT_STATUS_OK) {
        toc_fault(d, LZPT_STATUS_BAD_BLOCK, LZPT_AT_BLOCK, i);
    } else if (i >= d.found || entry.block_offset != d.entry_at || entry.compressed_size != d.sizes[i]) {
        toc_fault(d, LZPT_STATUS_BAD_TOC, LZPT_AT_TOC, i);
    }
    if (i < d.found) {
        d.entry_at += d.sizes[i];
    }
}

bool toc(Decoder& d, Input& in) {
    if (d.entries_seen < d.block_count) {
        if (!gather(d, in, LZPT_TOC_ENTRY_SIZE)) {
            return false;
        }
        check_entry(d);
        d.field_filled = 0;
        return true;
    }
    // A size that is not a multiple of 8 leaves bytes that are no entry.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.left(), d.trailer_at - d.at));
    take(d, in, n);
    if (d.at < d.trailer_at) {
        return n > 0;
    }
    next_field(d, Stage::TrailerHead);
    return true;
}

bool trailer_head(Decoder& d, Input& in, lzpt_status& status) {
    const std::size_t want = d.field_filled < 4 ? 4 : TRAILER_HEAD_SIZE;
    if (!gather(d, in, want)) {
        return false;
    }
    TrailerInfo info{};
    const TrailerStatus head = trailer_parse_head(d.field, want, d.block_count, &info);
    if (head == TrailerStatus::Absent) {
        status = fail_trailer(d, LZPT_TRAILER_MISSING);
        return true;
    }
    if (want == 4) {
        return true;
    }
    if (head != TrailerStatus::Ok) {
        status = fail_trailer(d, LZPT_TRAILER_DAMAGED);
        return true;
    }
    d.original_size = info.original_size;
    d.original_checksum = info.original_checksum;
    hasher_update(d.own.get(), d.field, TRAILER_HEAD_SIZE);
    if (d.block_count > 0 && d.found == d.block_count) {
        // The last block ends at the original size.
        d.last_bytes = static_cast<std::size_t>(d.original_size - (d.block_count - std::uint64_t{1}) * BLOCK);
        hasher_update(d.whole.get(), d.plain.get(), d.last_bytes);
    }
    next_field(d, Stage::TrailerSums);
    return true;
}

bool trailer_sums(Decoder& d, Input& in) {
    if (d.sums_seen == d.block_count) {
        next_field(d, Stage::TrailerEnd);
        return true;
    }
    if (!gather(d, in, 8)) {
        return false;
    }
    hasher_update(d.own.get(), d.field, 8);
    const std::uint32_t i = d.sums_seen++;
    if (!d.sum_fault && (i >= d.found || get_le64(d.field) != d.sums[i])) {
        d.sum_fault = true;
        d.sum_fault_block = i;
    }
    d.field_filled = 0;
    return true;
}

bool trailer_end(Decoder& d, Input& in, lzpt_status& status) {
    if (!gather(d, in, 8)) {
        return false;
    }
    if (get_le64(d.field) != hasher_digest(d.own.get())) {
        status = fail_trailer(d, LZPT_TRAILER_DAMAGED);
        return true;
    }
    next_field(d, Stage::Footer);
    return true;
}

// The footer, then what was found before it, in the order a restore tells
// it: the first block whose entry or checksum does not hold, then the whole.
bool footer(Decoder& d, Input& in, lzpt_status& status) {
    if (!gather(d, in, FOOTER_SIZE)) {
        return false;
    }
    FooterInfo names{};
    if (footer_parse(d.field, FOOTER_SIZE, &names) != TrailerStatus::Ok || names.trailer_position != d.trailer_at ||
        names.container_size != d.container_size) {
        status = fail_trailer(d, LZPT_TRAILER_FOOTER_DAMAGED);
        return true;
    }
    d.trailer = LZPT_TRAILER_OK;
    const lzpt_failure& t = d.toc_fault;
    if (t.status != LZPT_STATUS_OK && (!d.sum_fault || t.block <= d.sum_fault_block)) {
        status = fail(d, t.status, t.place, t.block);
        return true;
    }
    if (d.sum_fault) {
        status = fail(d, LZPT_STATUS_CHECKSUM, LZPT_AT_BLOCK, d.sum_fault_block);
        return true;
    }
    if (hasher_digest(d.whole.get()) != d.original_checksum) {
        status = fail(d, LZPT_STATUS_CHECKSUM, LZPT_AT_END, d.block_count);
        return true;
    }
    d.out_from = 0;
    d.out_to = d.last_bytes;
    d.stage = Stage::Ended;
    return true;
}

// One step of the current stage; false when it wants more input.
bool advance(Decoder& d, Input& in, lzpt_status& status) {
    switch (d.stage) {
        case Stage::Header:
            return header(d, in, status);
        case Stage::Blocks:
            return blocks(d, in, status);
        case Stage::Gap:
            return gap(d, in);
        case Stage::Toc:
            return toc(d, in);
        case Stage::TrailerHead:
            return trailer_head(d, in, status);
        case Stage::TrailerSums:
            return trailer_sums(d, in);
        case Stage::TrailerEnd:
            return trailer_end(d, in, status);
        case Stage::Footer:
            return footer(d, in, status);
        case Stage::Ended:
        case Stage::Failed:
            return false;
    }
    return false;
}

void give_failure(const Decoder& d, lzpt_failure* failure) {
    if (failure != nullptr) {
        *failure = d.stage == Stage::Failed ? d.failure : lzpt_failure{};
    }
}

// With threads.

// The job in hand, next in order, its block's place among the container's
// told (given out when taken back unless it is the last): handed to the
// pool, unless decoded here already.
void submit_job(Decoder& d, PushJob& j) {
    PushJobs& jobs = *d.jobs;
    j.give = d.scanned + 1 < d.block_count && d.at < d.toc_offset;
    ++d.scanned;
    d.in_block = false;
    if (!j.decoded) {
        ordered_pool_submit(jobs.pool.get(), jobs.slot(jobs.submitted));
    }
    ++jobs.submitted;
    if (j.decoded && jobs.sink != nullptr) {
        job_ready(jobs, j.number);
    }
}

// The job's block decoded here, or found damaged: its outcome, in order
// with the others.
void job_ended(Decoder& d, PushJob& j, const BlockEnd& end) {
    j.decoded = true;
    j.status = end.status;
    j.method = end.method;
    j.extent = end.extent;
    if (j.status == LZPT_STATUS_OK) {
        j.sum = checksum_of(j.out.get(), LZPT_BLOCK_SIZE);
    } else {
        d.stopped = true;
    }
    submit_job(d, j);
}

// The block is decoded on this thread, into the job, as it arrives.
void start_inline(Decoder& d, PushJob& j) {
    d.job_inline = true;
    d.by_scan = false;
    d.decode = BlockDecode{};
    d.direct = false;
    d.block_out = j.out.get();
}

// The block outgrew its job: the bytes held are decoded here, and the rest
// of the block as it arrives, as with one thread.
void decode_inline(Decoder& d, PushJob& j) {
    start_inline(d, j);
    std::size_t at = 0;
    while (at < j.size) {
        std::size_t n = 0;
        BlockEnd end{};
        const Step step = decode_step(d, j.in.get() + at, j.size - at, d.toc_offset - d.block_start - at, n, end);
        at += n;
        if (step == Step::Ended) {
            // The decode ended the block inside bytes that the scan found to
            // be the block's: the two would disagree, which they never do.
            job_ended(d, j,
                      BlockEnd{end.status != LZPT_STATUS_OK ? end.status : LZPT_STATUS_BAD_DATA, end.method,
                               end.extent});
            return;
        }
        if (step == Step::More) {
            break;
        }
    }
}

enum class Turn {
    Went,  // went on
    More,  // wants more input
    Wait,  // waits for the oldest job
};

// The blocks with threads: each block's end found by the scan as its bytes
// are gathered into a job.
Turn blocks_threaded(Decoder& d, Input& in, lzpt_status& status) {
    PushJobs& jobs = *d.jobs;
    if (!d.in_block) {
        if (d.stopped || d.scanned == d.block_count || d.at == d.toc_offset) {
            // What follows the blocks wants every block taken back.
            if (jobs.taken_back < jobs.submitted) {
                return Turn::Wait;
            }
            return !d.stopped && blocks(d, in, status) ? Turn::Went : Turn::More;
        }
        if (jobs.submitted - jobs.released == static_cast<std::uint64_t>(jobs.count)) {
            return Turn::Wait;  // every job held
        }
        PushJob& j = jobs.job[static_cast<std::size_t>(jobs.slot(jobs.submitted))];
        j.number = jobs.submitted;
        j.size = 0;
        j.decoded = false;
        j.status = LZPT_STATUS_OK;
        j.method = 0;
        d.in_block = true;
        d.block_start = d.at;
        // With a job waiting for every thread of the pool and one more, this
        // thread decodes the block itself as it arrives: finding its end
        // then costs nothing more. Not with an output: the pool's threads
        // then write too, and this one, reading and finding the ends, is
        // the most loaded already; it decodes only while it must wait for
        // a job (ordered_pool_wait runs those not started).
        if (jobs.sink == nullptr && ordered_pool_queued(jobs.pool.get()) > jobs.workers) {
            start_inline(d, j);
        } else {
            d.job_inline = false;
            block_scan_start(d.scan, d.toc_offset - d.at);
        }
    }
    PushJob& j = jobs.job[static_cast<std::size_t>(jobs.slot(jobs.submitted))];
    const std::size_t at_hand = static_cast<std::size_t>(std::min<std::uint64_t>(in.left(), d.toc_offset - d.at));
    if (d.job_inline) {
        std::size_t n = 0;
        BlockEnd end{};
        const Step step = decode_step(d, in.data + in.used, at_hand, d.toc_offset - d.at, n, end);
        take(d, in, n);
        if (step == Step::Ended) {
            job_ended(d, j, end);
        }
        return step == Step::More ? Turn::More : Turn::Went;
    }
    const std::size_t offer = std::min(at_hand, JOB_INPUT - j.size);
    const std::size_t n = block_scan_take(d.scan, in.data + in.used, offer);
    std::memcpy(j.in.get() + j.size, in.data + in.used, n);
    j.size += n;
    take(d, in, n);
    if (d.scan.phase == BlockScan::Phase::Done) {
        j.extent = d.scan.taken;
        submit_job(d, j);
        return Turn::Went;
    }
    if (d.scan.phase == BlockScan::Phase::Failed) {
        job_ended(d, j, BlockEnd{d.scan.status, d.scan.method, d.scan.taken});
        return Turn::Went;
    }
    if (j.size < JOB_INPUT) {
        return Turn::More;  // the scan took every byte at hand
    }
    decode_inline(d, j);
    return Turn::Went;
}

// The oldest job not taken back, once decoded (with `wait`, waiting for it
// and decoding jobs not started meanwhile) and, with an output, once it had
// its turn to be written: its block counted as found, checked later, and
// given out (written already) or kept as the last. False when there is
// none, or it is not that far yet.
bool take_back(Decoder& d, bool wait, lzpt_status& status) {
    PushJobs& jobs = *d.jobs;
    if (jobs.taken_back == jobs.submitted) {
        return false;
    }
    const std::uint64_t n = jobs.taken_back;
    const int slot = jobs.slot(n);
    const PushJob& j = jobs.of(n);
    const bool writes = jobs.sink != nullptr;
    if (writes && !wait && !job_written(jobs, n, false)) {
        return false;
    }
    if (j.decoded) {
        // Decoded here: never handed to the pool.
    } else if (wait) {
        ordered_pool_wait(jobs.pool.get(), slot);
    } else if (!ordered_pool_try_wait(jobs.pool.get(), slot)) {
        return false;
    }
    bool refused = false;
    if (writes) {
        job_written(jobs, n, true, &refused);
    }
    ++jobs.taken_back;
    if (j.status != LZPT_STATUS_OK) {
        ++jobs.released;
        status = fail(d, j.status, LZPT_AT_BLOCK, d.found, j.method);
        return true;
    }
    if (refused) {
        // Its write was refused: write_error and write_signal were set
        // when the writes stopped, and stay. What the write raised on a
        // thread of the pool is met here, as on a write of this thread.
        ++jobs.released;
        if (jobs.write_signal != 0) {
            raise_signal(jobs.write_signal);
        }
        status = fail_write(d, d.found, jobs.write_error);
        return true;
    }
    try {
        d.sums.push_back(j.sum);
        d.sizes.push_back(static_cast<std::uint32_t>(j.extent));
    } catch (const std::bad_alloc&) {
        ++jobs.released;
        status = fail(d, LZPT_STATUS_NO_MEMORY, LZPT_AT_BLOCK, d.found);
        return true;
    }
    ++d.found;
    if (j.give && writes) {
        d.given += LZPT_BLOCK_SIZE;
        ++jobs.released;
    } else if (j.give) {
        hasher_update(d.whole.get(), j.out.get(), LZPT_BLOCK_SIZE);
        d.give_from = j.out.get();
        d.giving_job = true;
        d.out_from = 0;
        d.out_to = LZPT_BLOCK_SIZE;
    } else {
        std::memcpy(d.plain.get(), j.out.get(), LZPT_BLOCK_SIZE);
        ++jobs.released;
    }
    return true;
}

// Gives the caller's room what waits to be given, from `give_from`, or
// writes it to the decoder's output. False when the room is full before all
// of it went, or the output refused it (`status` says so).
bool give_waiting(Decoder& d, lzpt_out_buffer* out, lzpt_status& status) {
    if (d.out_from == d.out_to) {
        return true;
    }
    if (d.writes) {
        const std::size_t size = d.out_to - d.out_from;
        errno = 0;
        if (d.sink.write(d.sink.context, d.give_from + d.out_from, size) != 0) {
            status = fail_write(d, d.found - 1, errno);
            return false;
        }
        d.out_from = d.out_to;
        d.given += size;
        return true;
    }
    const std::size_t n = std::min(d.out_to - d.out_from, out->size - out->pos);
    if (n == 0) {
        return false;
    }
    std::memcpy(out->dst + out->pos, d.give_from + d.out_from, n);
    out->pos += n;
    d.out_from += n;
    d.given += n;
    return d.out_from == d.out_to;
}

// push_decode with threads. A call that ends with its input used up leaves
// the jobs in hand decoding; a call with no input waits for them and gives
// them out.
lzpt_status push_decode_threaded(Decoder& d, lzpt_in_buffer* in, lzpt_out_buffer* out, int* ended,
                                 lzpt_failure* failure) {
    Input input{in->src, in->size, in->pos};
    const bool drain = input.left() == 0;
    lzpt_status status = LZPT_STATUS_OK;
    d.out = out;
    for (;;) {
        if (!give_waiting(d, out, status)) {
            break;  // the output is full, or refused
        }
        if (d.giving_job) {
            ++d.jobs->released;
            d.giving_job = false;
            d.give_from = d.plain.get();
        }
        if (d.stage == Stage::Ended) {
            ++d.containers;
            start_container(d);
            if (ended != nullptr) {
                *ended = 1;
            }
            break;
        }
        if (take_back(d, false, status)) {
            if (status != LZPT_STATUS_OK) {
                break;
            }
            continue;
        }
        if (d.stage == Stage::Blocks) {
            const Turn turn = blocks_threaded(d, input, status);
            if (status != LZPT_STATUS_OK) {
                break;
            }
            if (turn == Turn::Went) {
                continue;
            }
            if (turn == Turn::Wait || (drain && d.jobs->taken_back < d.jobs->submitted)) {
                if (!take_back(d, true, status) || status != LZPT_STATUS_OK) {
                    break;
                }
                continue;
            }
            break;
        }
        if (!advance(d, input, status) || status != LZPT_STATUS_OK) {
            break;
        }
    }
    d.out = nullptr;
    in->pos = input.used;
    give_failure(d, failure);
    return status;
}

// The jobs of a decoder with `threads` (2 or more): two for each thread and
// two more, the calling thread one of the threads that decode them.
std::unique_ptr<PushJobs> make_jobs(unsigned threads) {
    std::unique_ptr<PushJobs> jobs(new (std::nothrow) PushJobs);
    if (!jobs) {
        return nullptr;
    }
    jobs->count = static_cast<int>(2 * threads + 2);
    jobs->workers = static_cast<int>(threads - 1);
    jobs->job.reset(new (std::nothrow) PushJob[static_cast<std::size_t>(jobs->count)]);
    if (!jobs->job) {
        return nullptr;
    }
    for (int k = 0; k < jobs->count; ++k) {
        PushJob& j = jobs->job[static_cast<std::size_t>(k)];
        j.in.reset(allocate(JOB_INPUT));
        j.out.reset(allocate(LZPT_BLOCK_SIZE));
        if (!j.in || !j.out) {
            return nullptr;
        }
    }
    jobs->pool.reset(ordered_pool_new(decode_job, jobs.get(), jobs->workers, jobs->count, true));
    return jobs->pool ? std::move(jobs) : nullptr;
}

}  // namespace

lzpt_push_decoder* push_decoder_new(unsigned threads, const lzpt_output* output) {
    std::unique_ptr<Decoder> d(new (std::nothrow) Decoder);
    if (!d) {
        return nullptr;
    }
    if (output != nullptr) {
        d->writes = true;
        d->sink = *output;
    }
    d->plain.reset(allocate(LZPT_BLOCK_SIZE));
    if (!d->plain) {
        return nullptr;
    }
    d->give_from = d->plain.get();
    const unsigned n = threads_for(threads);
    if (n > 1) {
        d->jobs = make_jobs(n);
        if (!d->jobs) {
            return nullptr;
        }
        d->jobs->sink = d->writes ? &d->sink : nullptr;
    }
    return d.release();
}

bool push_decoder_writes(const lzpt_push_decoder& decoder) { return decoder.writes; }

void push_decoder_free(lzpt_push_decoder* decoder) { delete decoder; }

lzpt_status push_decode(lzpt_push_decoder& d, lzpt_in_buffer* in, lzpt_out_buffer* out, int* ended,
                        lzpt_failure* failure) {
    if (d.stage == Stage::Failed) {
        give_failure(d, failure);
        return d.failure.status;
    }
    // With an output of its own, no block is given in the caller's room.
    lzpt_out_buffer none{nullptr, 0, 0};
    if (d.writes) {
        out = &none;
    }
    if (d.jobs) {
        return push_decode_threaded(d, in, out, ended, failure);
    }
    Input input{in->src, in->size, in->pos};
    lzpt_status status = LZPT_STATUS_OK;
    d.out = out;
    for (;;) {
        if (!give_waiting(d, out, status)) {
            break;  // the output is full, or refused
        }
        if (d.stage == Stage::Ended) {
            ++d.containers;
            start_container(d);
            if (ended != nullptr) {
                *ended = 1;
            }
            break;
        }
        if (!advance(d, input, status) || status != LZPT_STATUS_OK) {
            break;
        }
    }
    // A block decoded in part into the caller's room goes on in `plain`.
    if (d.in_block && d.direct) {
        std::memcpy(d.plain.get(), d.block_out, LZPT_BLOCK_SIZE);
        d.block_out = d.plain.get();
        d.scan.out = d.block_out;
        d.direct = false;
    }
    d.out = nullptr;
    in->pos = input.used;
    give_failure(d, failure);
    return status;
}

lzpt_status push_decoder_end(lzpt_push_decoder& d, lzpt_failure* failure) {
    // What a restore of the stream as it ended says of where it was cut.
    switch (d.stage) {
        case Stage::Failed:
            break;
        case Stage::Ended:
            return LZPT_STATUS_OK;
        case Stage::Header:
            if (d.at == 0 && d.containers > 0) {
                return LZPT_STATUS_OK;
            }
            fail(d, d.at < 4 ? LZPT_STATUS_BAD_MAGIC : LZPT_STATUS_BAD_TOC, LZPT_AT_HEADER, 0);
            break;
        case Stage::Blocks:
        case Stage::Gap:
        case Stage::Toc:
            fail(d, LZPT_STATUS_BAD_TOC, LZPT_AT_HEADER, 0);
            break;
        case Stage::TrailerHead:
            fail_trailer(d, d.at - d.trailer_at < 4 ? LZPT_TRAILER_MISSING : LZPT_TRAILER_DAMAGED);
            break;
        case Stage::TrailerSums:
        case Stage::TrailerEnd:
            fail_trailer(d, LZPT_TRAILER_DAMAGED);
            break;
        case Stage::Footer:
            fail_trailer(d, LZPT_TRAILER_FOOTER_DAMAGED);
            break;
    }
    give_failure(d, failure);
    return d.failure.status;
}

void push_decoder_info(const lzpt_push_decoder& decoder, lzpt_push_info* info) {
    info->taken = decoder.taken;
    info->given = decoder.given;
    info->containers = decoder.containers;
    info->container_start = decoder.container_start;
    info->block_count = decoder.stage == Stage::Header ? 0 : decoder.block_count;
    info->blocks_found = decoder.found;
    info->trailer = decoder.trailer;
}

}  // namespace lzpt
