/*
 * Restores or tests a whole input. restore_file offers it to restore_stream first and, when that
 * declines, walks the joined containers, giving each to restore_container, which runs the
 * library's reader. The reader calls back into watch_found and watch_block, which gather
 * neighbouring blocks with the same fault into runs, so that one line can name many. `written` and
 * `damaged` pass by reference from container to container, so positions and progress count across
 * the joined output. A run still open when the reader returns must be ended there, or its line is
 * lost.
 */
#include "restore_file.h"

#include "containers.h"
#include "input_source.h"
#include "lzpt.h"
#include "progress.h"
#include "restore_messages.h"
#include "restore_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace lzpt {

namespace {

constexpr auto BLOCK = static_cast<std::size_t>(LZPT_BLOCK_SIZE);

// A run of consecutive damaged blocks with the same fault, named in one line
// once it ends.
struct DamagedRun {
    // While false, the other fields are leftovers and not read.
    bool open = false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t from = 0;  // of its bytes in the output
    std::uint64_t to = 0;    // its last byte
    // Of the run's first block; later blocks are compared with it.
    lzpt_failure failure{};
};

// What the restore's progress calls see: each block as it reaches the
// output, in block order, and each damaged block of a salvage, named here.
struct Watch {
    InputSource* s;
    const Container* c;
    bool to_output;
    Progress* progress;
    // A copy taken at this container's start: it stays fixed while the blocks arrive, and `done`
    // is added to it.
    std::uint64_t written;      // bytes of the containers before
    std::uint64_t window;       // the first byte restored of this one
    std::uint64_t packed_done;  // compressed bytes of the blocks restored, earlier containers' included
    std::exception_ptr thrown;  // out of memory while reporting; rethrown once the restore is over
    DamagedRun run;
    // Blocks whose TOC entries are damaged, found right after the block
    // before and checked: a run named in one line once it ends.
    bool found_open = false;
    std::uint32_t found_first = 0;
    std::uint32_t found_last = 0;
    bool found_now = false;  // the block of the coming progress call was found
    bool found_checked = false;
    bool found_now_checked = false;
};

// Does nothing without an open run, so it can be called after every block and once more at the
// end.
void end_found(Watch& w) {
    if (w.found_open) {
        w.found_open = false;
        report_found_blocks(*w.s->in, w.found_first, w.found_last, w.found_checked);
    }
}

// Only leaves a note, which the next watch_block call takes and clears; the reporting waits until
// the run's extent is known.
void watch_found(void* context, std::uint32_t /*index*/, std::uint64_t /*offset*/, std::uint32_t /*size*/,
                 int checked) {
    auto* w = static_cast<Watch*>(context);
    w->found_now = true;
    w->found_now_checked = checked != 0;
}

FaultText watched_fault(const Watch& w, const lzpt_failure& f, bool plural = false) {
    return fault_text(f, claims_too_much(*w.c, f), plural);
}

void end_run(Watch& w) {
    DamagedRun& run = w.run;
    if (!run.open) {
        return;
    }
    run.open = false;
    report_damaged_blocks(*w.s->in, run.first, run.last, watched_fault(w, run.failure, run.first != run.last).text,
                          run.from, run.to, w.to_output ? "zeroed" : "lost");
}

// Whether two damaged blocks are told the same way.
bool same_fault(const Watch& w, const lzpt_failure& a, const lzpt_failure& b) {
    // Compares the wording, not the status: different statuses that both read "malformed data"
    // share a run, while one worded as a claim of 2 GiB or more starts its own.
    return std::strcmp(watched_fault(w, a).text, watched_fault(w, b).text) == 0;
}

// `done` counts the bytes restored of this container's window up to and including this block;
// `failure` is null for a sound block.
void watch_block(void* context, std::uint32_t index, std::uint64_t done, std::uint32_t packed,
                 const lzpt_failure* failure) {
    auto* w = static_cast<Watch*>(context);
    // After an exception nothing more is reported or counted.
    if (w->thrown) {
        return;
    }
    try {
        const bool found = w->found_now;
        w->found_now = false;
        if (found) {
            end_run(*w);
            // A gap or a change of `checked` starts a new run: with blocks 5 and 6 verified and 7
            // not, 7 ends the run, naming 5 to 6, and opens one of its own.
            if (!w->found_open || index != w->found_last + 1 || w->found_checked != w->found_now_checked) {
                end_found(*w);
                w->found_open = true;
                w->found_first = index;
                w->found_checked = w->found_now_checked;
            }
            w->found_last = index;
        } else {
            end_found(*w);
        }
        if (failure != nullptr) {
            DamagedRun& run = w->run;
            // Read errors are never merged, since each prints its own system reason below.
            const bool goes_on = run.open && index == run.last + 1 && failure->status != LZPT_STATUS_READ_ERROR &&
                                 same_fault(*w, run.failure, *failure);
            if (!goes_on) {
                end_run(*w);
                if (failure->status == LZPT_STATUS_READ_ERROR) {
                    report_read(*w->s, failure->system_error);
                }
                run.open = true;
                run.first = index;
                // A block that begins before the window counts from the window's start. With
                // 65,536-byte blocks, a window at byte 70,000 and nothing written before, block 1
                // gives 0 and block 2 gives 131,072 - 70,000 = 61,072.
                run.from = w->written + std::max(std::uint64_t{index} * BLOCK, w->window) - w->window;
                run.failure = *failure;
            }
            run.last = index;
            // Inclusive, hence the 1 taken off: `done` of 65,536 with nothing written before gives
            // 65,535.
            run.to = w->written + done - 1;
        } else if (!found) {
            end_run(*w);
        }
        w->packed_done += packed;
        progress_update(*w->progress, w->written + done, w->packed_done);
    } catch (...) {
        // Kept rather than let through, as it would otherwise unwind through the library's frames.
        w->thrown = std::current_exception();
    }
}

}  // namespace

bool restore_container(const RestoreContext& ctx, InputSource& s, const Container& c, const lzpt_output& output,
                       const Output* out, Progress& progress, std::uint64_t& written, bool& damaged,
                       std::uint64_t offset, std::uint64_t length) {
    const Input& in = *s.in;
    const std::uint64_t total = c.info.restored_size;
    // Clamped before adding, so that a length of UINT64_MAX cannot overflow: with 100 bytes in
    // total and offset 30 it becomes 70, and the end 100. An offset past the total gives an empty
    // window.
    const std::uint64_t window_end = offset + std::min(length, total - std::min(offset, total));
    progress.total = written + (window_end - std::min(offset, window_end));
    Watch watch{&s, &c, out != nullptr, &progress, written, offset, c.base, nullptr, {}};
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.window_offset = offset;
    // The library is given 0 for "to the end", so a caller must not pass a length of 0 for an
    // empty range; restore_range handles that case itself.
    options.window_length = length == UINT64_MAX ? 0 : length;
    // A negative count would turn into a huge unsigned one.
    options.threads = static_cast<unsigned>(std::max(ctx.threads, 0));
    options.salvage = ctx.salvage ? 1 : 0;
    options.progress_packed = watch_block;
    options.progress_context = &watch;
    options.found = watch_found;
    lzpt_restore_result result{};
    result.size = sizeof result;
    const lzpt_status status = lzpt_reader_restore(c.reader.get(), &output, &options, &result);
    // The last block has no successor to end its run, so the open ones are named here.
    if (!watch.thrown) {
        end_run(watch);
        end_found(watch);
    }
    if (c.whole_blocks != nullptr && result.size_held != 0) {
        report_size_held(in);
    } else if (c.whole_blocks != nullptr) {
        report_whole_blocks(in, c.whole_blocks);
    }
    if (watch.thrown) {
        std::rethrow_exception(watch.thrown);
    }
    const lzpt_failure& f = result.failure;
    switch (status) {
        case LZPT_STATUS_OK:
            break;
        case LZPT_STATUS_NO_MEMORY:
            throw std::bad_alloc();
        case LZPT_STATUS_WRITE_ERROR:
            errno = f.system_error;
            report_errno("write", out != nullptr ? out->path : std::string("(stdout)"));
            return false;
        // Only a mismatch of the whole, at the end, can be kept by a salvage; it then goes on to
        // the totals below. A single block's mismatch is refused like other block faults.
        case LZPT_STATUS_CHECKSUM:
            if (f.place == LZPT_AT_END) {
                report_whole_checksum(in);
                if (!ctx.salvage) {
                    return false;
                }
                damaged = true;
                break;
            }
            [[fallthrough]];
        default:
            if (status == LZPT_STATUS_READ_ERROR) {
                report_read(s, f.system_error);
            } else {
                report_refused_block(in, f, claims_too_much(c, f));
            }
            return false;
    }
    // Reached only on success or a kept salvage: after a failure `written` still counts just the
    // containers before.
    written += result.restored;
    damaged = damaged || result.damaged_blocks > 0 || result.found_blocks > 0;
    return true;
}

bool restore_file(RestoreContext& ctx, Input& in, Output* out) {
    // A container lzpt wrote, from a pipe: restored as it arrives.
    bool streamed = false;
    // With `streamed` false the result means nothing: the pipe path declined, and the bytes it
    // looked at are back in `in.ahead`.
    const bool restored = restore_stream(ctx, in, out, streamed);
    if (streamed) {
        return restored;
    }
    const auto fail = [&] {
        if (out != nullptr) {
            abandon_output(*out);
        }
        return false;
    };
    InputSource s;
    open_source(s, in);
    lzpt_output output{};
    if (!restore_output(out, output)) {
        return fail();
    }
    Progress progress;
    progress_start(progress, ctx.progress, in.name, 0);
    std::uint64_t written = 0;
    bool unchecked = false;  // a container without a trailer
    bool damaged = false;
    ContainerSteps steps;
    // Both flags only ever go from false to true, so one damaged or trailerless container marks
    // the whole run.
    steps.opened = [&](Container& c) {
        if (!restore_container(ctx, s, c, output, out, progress, written, damaged)) {
            return false;
        }
        damaged = damaged || c.damaged;
        unchecked = unchecked || c.info.trailer == LZPT_TRAILER_NONE;
        return true;
    };
    const WalkEnd end = walk_containers(s, false, ctx.salvage, steps);
    // A salvage keeps what the containers before restored.
    const bool ok = end.ok || (!end.opened && ctx.salvage && end.refused && end.base > 0);
    damaged = damaged || !end.opened;
    progress_end(progress);
    // Set only when the output is kept; otherwise the return value alone tells of the failure.
    ctx.damaged = ok && damaged;
    if (!ok) {
        return fail();
    }
    if (out != nullptr && !finish_output(*out, in)) {
        return false;
    }
    if (unchecked && !ctx.quiet) {
        report_no_trailer(in);
    }
    if (ctx.verbose) {
        report_restored(in, out, written, !unchecked && !damaged, progress_seconds(progress));
    }
    return true;
}

}  // namespace lzpt
