// Work done on several threads, results taken in order: the calling thread
// submits filled task slots one after another (reading input), workers
// process them in any order, and the calling thread waits for each one, the
// oldest first, and takes it back (writing output). What comes out cannot
// depend on the number of threads, as long as the work on a slot depends on
// that slot alone. Both the restore's block loop and the packing writer run
// on it.
#ifndef LZPT_ORDERED_POOL_H
#define LZPT_ORDERED_POOL_H

#include "lzpt_owned.h"

namespace lzpt {

// Workers run with the asynchronous signals blocked, so a signal handler
// always runs on a thread of the caller's.
struct OrderedPool;

// Processes slot `slot` on worker `worker` (0 to threads - 1, or `threads`
// for the calling thread of a helping pool); must not throw.
using OrderedWork = void (*)(void* context, int slot, int worker);

// A pool of up to `threads` workers for slots 0 to slots - 1 (threads above
// `slots` would idle, and are not started). Null when there is no memory.
// A pool that is not `helping` starts no worker for one thread: the calling
// thread is that one, and each submitted slot is processed at once on it, as
// worker 0. A `helping` pool starts `threads` workers, and its calling thread
// processes submitted slots itself while it waits (as worker `threads`):
// `threads` + 1 threads work. When no worker thread can be started, submitted
// slots are processed at once on the calling thread.
OrderedPool* ordered_pool_new(OrderedWork work, void* context, int threads, int slots, bool helping);

// Hands a filled slot to the workers. Allocates nothing.
void ordered_pool_submit(OrderedPool* pool, int slot);

// Waits until the oldest submitted slot, `slot`, has been processed; a
// helping pool processes slots not yet started meanwhile, the oldest first.
void ordered_pool_wait(OrderedPool* pool, int slot);

// Takes back the oldest submitted slot, `slot`, if it has been processed,
// as ordered_pool_wait does, and says whether it has; never waits.
bool ordered_pool_try_wait(OrderedPool* pool, int slot);

// Submitted slots no worker has started yet.
int ordered_pool_queued(OrderedPool* pool);

// Waits for the slots being processed (their memory is the caller's), drops
// those not started, and stops the workers. Null does nothing.
void ordered_pool_free(OrderedPool* pool);

// OrderedPoolPtr (lzpt_owned.h) frees one when it goes.

}  // namespace lzpt

#endif
