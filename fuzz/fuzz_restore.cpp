// Fuzz target: arbitrary bytes as a container through the library's public
// restore, lzpt_restore from memory into a positional output in memory, at 1
// and 2 threads: an input of even size with the trailer checked, one of odd
// size as a salvage (the trailer used when intact, damaged blocks written as
// zeros). Nothing else runs, so that the restore itself is fuzzed for
// volume; the comparisons with a plain walk of the container, and lzpt's own
// restore, are fuzz_restore_walk's.
//
// What must hold:
// - 1 and 2 threads give the same status, result, progress calls and bytes;
// - the status is the result's, and the output holds exactly the bytes the
//   result counts (those written past a failure are cut off again);
// - progress names the blocks in order from the first, once each, `done`
//   counting the bytes that reached the output: all of them (the result's
//   count) when the restore succeeds;
// - a salvage's damaged blocks are those that progress names with a failure
//   (at a block), as many as the result counts, each all zeros in the
//   output; a salvage fails only where it cannot go on (not at a block);
// - one checked input in SALVAGE_TOO is salvaged too: where the checked
//   restore succeeds, the salvage gives the same bytes and no damaged block;
//   where it fails once the container is open, the salvage's output starts
//   with its bytes.
// A TOC of more than MAX_BLOCKS entries is not restored: its blocks would
// cost more than many short inputs.
#include "fuzz_check.h"
#include "lzpt.h"
#include "lzpt_container.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace lzpt;

namespace {

constexpr std::uint32_t MAX_BLOCKS = 64;

// Of the inputs restored checked, one in this many is salvaged too.
constexpr std::size_t SALVAGE_TOO = 8;

// An output in memory, at positions from any thread, or in order: a buffer
// made once for MAX_BLOCKS blocks, which a restore here never passes, so
// that no run pays for fresh memory or for zeros it overwrites.
struct Output {
    std::mutex lock;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[std::size_t{MAX_BLOCKS} * LZPT_BLOCK_SIZE]};
    std::size_t size = 0;

    bool fits(std::uint64_t offset, std::size_t n) const {
        return offset <= std::uint64_t{MAX_BLOCKS} * LZPT_BLOCK_SIZE - n;
    }
    const std::uint8_t* begin() const { return buffer.get(); }
    const std::uint8_t* end() const { return buffer.get() + size; }
};

int write_in_order(void* context, const std::uint8_t* data, std::size_t size) {
    auto* o = static_cast<Output*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    FUZZ_CHECK(o->fits(o->size, size));
    std::memcpy(o->buffer.get() + o->size, data, size);
    o->size += size;
    return 0;
}

int write_at(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    auto* o = static_cast<Output*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    FUZZ_CHECK(o->fits(offset, size));
    if (offset > o->size) {
        std::memset(o->buffer.get() + o->size, 0, static_cast<std::size_t>(offset) - o->size);
    }
    std::memcpy(o->buffer.get() + offset, data, size);
    o->size = std::max(o->size, static_cast<std::size_t>(offset + size));
    return 0;
}

int resize(void* context, std::uint64_t size) {
    auto* o = static_cast<Output*>(context);
    const std::lock_guard<std::mutex> held(o->lock);
    FUZZ_CHECK(o->fits(size, 0));
    if (size > o->size) {
        std::memset(o->buffer.get() + o->size, 0, static_cast<std::size_t>(size) - o->size);
    }
    o->size = static_cast<std::size_t>(size);
    return 0;
}

struct Call {
    std::uint32_t block;
    std::uint64_t done;
    bool damaged;
    lzpt_failure failure;  // a damaged block's
};

bool operator==(const lzpt_failure& a, const lzpt_failure& b) {
    return a.status == b.status && a.place == b.place && a.block == b.block && a.method == b.method &&
           a.system_error == b.system_error;
}

bool operator==(const Call& a, const Call& b) {
    return a.block == b.block && a.done == b.done && a.damaged == b.damaged && a.failure == b.failure;
}

void progress(void* context, std::uint32_t block, std::uint64_t done, const lzpt_failure* failure) {
    static_cast<std::vector<Call>*>(context)->push_back(
        {block, done, failure != nullptr, failure != nullptr ? *failure : lzpt_failure{}});
}

struct Run {
    lzpt_status status = LZPT_STATUS_OK;
    lzpt_restore_result result{};
    Output output;
    std::vector<Call> calls;
};

// Restores `data` into `run`, whose buffers are kept from input to input.
void restore(const std::uint8_t* data, std::size_t size, unsigned threads, bool salvage, Run& run) {
    run.output.size = 0;
    run.calls.clear();
    lzpt_source* source = nullptr;
    FUZZ_CHECK(lzpt_source_from_memory(data, size, &source) == LZPT_STATUS_OK);
    lzpt_output output{};
    output.size = sizeof output;
    output.context = &run.output;
    output.write = write_in_order;
    output.write_at = write_at;
    output.resize = resize;
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.threads = threads;
    options.trailer = salvage ? LZPT_TRAILER_SALVAGE : LZPT_TRAILER_CHECK;
    options.salvage = salvage ? 1 : 0;
    options.progress = progress;
    options.progress_context = &run.calls;
    run.result = lzpt_restore_result{};
    run.result.size = sizeof run.result;
    run.status = lzpt_restore(source, &output, &options, &run.result);
    lzpt_source_free(source);
}

// Whether `size` bytes (a block at most) are all zeros: compared with
// memcmp, which costs far less under coverage instrumentation than a loop.
bool all_zeros(const std::uint8_t* bytes, std::uint64_t size) {
    static const std::vector<std::uint8_t> zeros(LZPT_BLOCK_SIZE, 0);
    FUZZ_CHECK(size <= zeros.size());
    return std::memcmp(bytes, zeros.data(), static_cast<std::size_t>(size)) == 0;
}

// What holds of one run alone.
void check_run(const Run& run, bool salvage) {
    const Output& out = run.output;
    FUZZ_CHECK(run.status == run.result.failure.status);
    FUZZ_CHECK(out.size == run.result.restored);
    std::uint64_t done = 0;
    std::uint32_t damaged = 0;
    for (std::size_t i = 0; i < run.calls.size(); ++i) {
        const Call& c = run.calls[i];
        FUZZ_CHECK(c.block == i && c.done >= done && c.done <= out.size);
        if (c.damaged) {
            FUZZ_CHECK(salvage && c.failure.place == LZPT_AT_BLOCK && c.failure.block == c.block &&
                       c.failure.status != LZPT_STATUS_OK);
            FUZZ_CHECK(all_zeros(out.begin() + done, c.done - done));
            ++damaged;
        }
        done = c.done;
    }
    FUZZ_CHECK(damaged == run.result.damaged_blocks);
    if (run.status == LZPT_STATUS_OK) {
        FUZZ_CHECK(done == run.result.restored);
    }
    if (salvage && run.status != LZPT_STATUS_OK) {
        FUZZ_CHECK(run.result.failure.place != LZPT_AT_BLOCK || run.status == LZPT_STATUS_NO_MEMORY);
    }
}

bool same(const Run& a, const Run& b) {
    return a.status == b.status && a.result.failure == b.result.failure && a.result.restored == b.result.restored &&
           a.result.damaged_blocks == b.result.damaged_blocks && a.calls == b.calls &&
           std::equal(a.output.begin(), a.output.end(), b.output.begin(), b.output.end());
}

bool opened(const Run& run) {
    const lzpt_failure_place place = run.result.failure.place;
    return place != LZPT_AT_HEADER && place != LZPT_AT_TRAILER;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= LZPT_HEADER_SIZE && std::memcmp(data, HEADER_MAGIC, sizeof HEADER_MAGIC) == 0 &&
        get_le32(data + 12) / LZPT_TOC_ENTRY_SIZE > MAX_BLOCKS) {
        return 0;
    }
    // An input of odd size is salvaged, one of even size restored checked;
    // one in SALVAGE_TOO of those is salvaged too (on one thread) and the
    // two compared. Four restores of every input would cost twice as many.
    const bool salvage = size % 2 == 1;
    static Run runs[2];
    for (unsigned t = 0; t < 2; ++t) {
        restore(data, size, t + 1, salvage, runs[t]);
        check_run(runs[t], salvage);
    }
    FUZZ_CHECK(same(runs[0], runs[1]));
    if (salvage || size % SALVAGE_TOO != 0) {
        return 0;
    }
    const Run& c = runs[0];
    static Run s;
    restore(data, size, 1, true, s);
    check_run(s, true);
    if (c.status == LZPT_STATUS_OK) {
        FUZZ_CHECK(s.status == LZPT_STATUS_OK && s.result.damaged_blocks == 0 &&
                   std::equal(c.output.begin(), c.output.end(), s.output.begin(), s.output.end()));
    } else if (opened(c)) {
        FUZZ_CHECK(s.output.size >= c.output.size && std::equal(c.output.begin(), c.output.end(), s.output.begin()));
    }
    return 0;
}
