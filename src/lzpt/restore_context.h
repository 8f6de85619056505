// What lzpt's restoring, testing and listing keep from file to file of a run.
#ifndef LZPT_CLI_RESTORE_CONTEXT_H
#define LZPT_CLI_RESTORE_CONTEXT_H

#include <cstdint>

namespace lzpt {

struct RestoreContext {
    int threads = 1;
    bool progress = false;
    bool verbose = false;
    bool quiet = false;
    // Damaged blocks are restored as zeros and named, instead of failing.
    bool salvage = false;
    // The last restore salvaged something: its output is kept, but the run
    // fails.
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

}  // namespace lzpt

#endif
