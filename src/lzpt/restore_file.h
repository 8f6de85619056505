// Restoring, testing and listing containers, through the library's reader
// and restore: the blocks decoded on every thread, by the engine unlzpt uses.
#ifndef LZPT_CLI_RESTORE_FILE_H
#define LZPT_CLI_RESTORE_FILE_H

#include "files.h"

#include <cstdint>

struct RestoreContext {
    int threads = 1;
    bool progress = false;
    bool verbose = false;
    bool quiet = false;
    // Damaged blocks are restored as zeros and named, instead of failing.
    bool salvage = false;
    // The last restore_file salvaged something: its output is kept, but the
    // run fails.
    bool damaged = false;
    // -l --robot: tab-separated lines (list_robot.h) instead of the table.
    bool robot = false;
    // What -l listed so far, for the totals line.
    std::uint32_t listed = 0;
    std::uint64_t listed_members = 0;
    std::uint64_t listed_blocks = 0;
    std::uint64_t listed_packed = 0;
    std::uint64_t listed_plain = 0;
};

// Restores the container `in` to `out`, or with no `out` (-t) only decodes
// and checks it. Reports its own failures; a failed output is removed. With
// `ctx.salvage`, damage that leaves the rest readable is reported, the
// output finished and kept, and `ctx.damaged` set.
bool restore_file(RestoreContext& ctx, Input& in, Output* out);

// Restores `length` bytes (fewer where the data ends) from byte `offset` of
// what the container `in` restores to (of joined containers, the first) to
// `out`, decoding only the blocks the range lies in. Reports its own
// failures; a failed output is removed. With `ctx.salvage` a damaged block's
// bytes are zeros, named, the output kept, and `ctx.damaged` set.
bool restore_range(RestoreContext& ctx, Input& in, Output& out, std::uint64_t offset, std::uint64_t length);

// Prints what the container `in` holds on standard output.
bool list_file(RestoreContext& ctx, Input& in);

// Prints the totals of what list_file listed (with `ctx.robot`, after any
// number of files).
bool list_totals(const RestoreContext& ctx);

#endif
