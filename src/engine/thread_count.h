// How many threads a restore uses.
#ifndef LZPT_THREAD_COUNT_H
#define LZPT_THREAD_COUNT_H

// The default number of threads of a restore, the writer included: one per
// processor the process may run on, at most MAX_RESTORE_THREADS.
unsigned default_restore_threads();

#endif
