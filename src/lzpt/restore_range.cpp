/*
 * Restores one byte range of the container at the input's start. It checks the offset against the
 * restored size, then passes offset and length to restore_container as a window. An empty range
 * decodes nothing, yet its output is finished like any other.
 */
#include "restore_range.h"

#include "containers.h"
#include "input_source.h"
#include "lzpt.h"
#include "progress.h"
#include "restore_file.h"
#include "restore_messages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lzpt {

bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length) {
    const auto fail = [&] {
        abandon_output(out);
        return false;
    };
    ctx.damaged = false;
    InputSource s;
    open_source(s, in);
    Container c;
    if (!open_container(s, 0, false, ctx.salvage, c)) {
        return fail();
    }
    const std::uint64_t total = c.info.restored_size;
    // An offset equal to the total passes.
    if (offset > total) {
        // Told first, since it explains why the total below counts whole blocks.
        if (c.whole_blocks != nullptr) {
            report_whole_blocks(in, c.whole_blocks);
        }
        report_offset_past_end(in, offset, total);
        return fail();
    }
    lzpt_output output{};
    if (!descriptor_output(out, true, output)) {
        return fail();
    }
    bool damaged = c.damaged;
    // A length of 0 must not reach restore_container, which hands the library 0 for "to the end".
    if (length > 0) {
        // The engine's window: the range's blocks on its threads, with its
        // salvage and progress.
        Progress progress;
        progress_start(progress, ctx.progress, in.name, 0);
        std::uint64_t written = 0;
        const bool restored = restore_container(ctx, s, c, output, &out, progress, written, damaged, offset, length);
        progress_end(progress);
        if (!restored) {
            return fail();
        }
    } else if (c.whole_blocks != nullptr) {
        report_whole_blocks(in, c.whole_blocks);
    }
    if (!finish_output(out, in)) {
        return false;
    }
    ctx.damaged = damaged;
    if (c.info.trailer == LZPT_TRAILER_NONE && !ctx.quiet) {
        report_no_trailer(in);
    }
    return true;
}

}  // namespace lzpt
