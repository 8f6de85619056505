// Work done on several threads, results taken in order: the calling thread
// fills task slots one after another (reading input), workers process them in
// any order, and the calling thread takes each finished slot back in the order
// it was filled (writing output). What comes out cannot depend on the number
// of threads, as long as the work on a slot depends on that slot alone.
//
// Two ways to drive it: run_ordered, which pulls tasks through callbacks until
// there are none left, and the stepwise pool (ordered_pool_*), for a caller
// that is handed its input a piece at a time and keeps the order itself.
#ifndef LZPT_ORDERED_POOL_H
#define LZPT_ORDERED_POOL_H

#include <functional>

// The stepwise pool: the caller submits filled slots and waits for each one,
// oldest first, before filling it again. Workers run with the asynchronous
// signals blocked, so a signal handler always runs on a thread of the
// caller's own.
struct OrderedPool;

// Processes slot `slot` on worker `worker` (0 to threads - 1); must not throw.
using OrderedWork = void (*)(void* context, int slot, int worker);

// A pool of up to `threads` workers for slots 0 to slots - 1 (threads above
// `slots` would idle, and are not started). Null when there is no memory. When
// no worker thread can be started (or `threads` is 1 or less), submitted slots
// are processed at once on the calling thread, as worker 0.
OrderedPool* ordered_pool_new(OrderedWork work, void* context, int threads, int slots);

// Hands a filled slot to the workers. Allocates nothing.
void ordered_pool_submit(OrderedPool* pool, int slot);

// Waits until a submitted slot has been processed.
void ordered_pool_wait(OrderedPool* pool, int slot);

// Waits for the slots being processed (their memory is the caller's), drops
// those not started, and stops the workers. Null does nothing.
void ordered_pool_free(OrderedPool* pool);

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
// Returns true when every task was filled, processed and taken. An exception
// from fill or take reaches the caller once the workers are stopped; without
// memory for the pool, std::bad_alloc.
bool run_ordered(const OrderedJob& job, int threads, int slots);

#endif
