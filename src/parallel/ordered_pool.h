// Work done on several threads, results taken in order: the calling thread
// fills task slots one after another (reading input), workers process them in
// any order, and the calling thread takes each finished slot back in the order
// it was filled (writing output). What comes out cannot depend on the number
// of threads, as long as the work on a slot depends on that slot alone.
#ifndef LZPT_ORDERED_POOL_H
#define LZPT_ORDERED_POOL_H

#include <functional>

enum class Fill { Task, End, Fail };

struct OrderedJob {
    // Fills slot `slot` with the next task; End when there is none left, Fail
    // to stop (nothing more is taken back after a failure).
    std::function<Fill(int slot)> fill;
    // Processes slot `slot` on worker `worker` (0 to threads - 1). Must not
    // throw; runs with the asynchronous signals blocked.
    std::function<void(int slot, int worker)> work;
    // Takes a finished slot back, in fill order; false stops the job.
    std::function<bool(int slot)> take;
};

// Runs `job` with `threads` workers (1: everything on the calling thread) and
// `slots` task slots, numbered 0 to slots - 1 (more slots than threads keep
// workers busy while the calling thread reads and writes; with fewer, only
// `slots` workers run). If a worker thread cannot be started, fewer run.
// Returns true when every task was filled, processed and taken.
bool run_ordered(const OrderedJob& job, int threads, int slots);

#endif
