// How many threads unlzpt's restore uses, from its environment; the rule for
// a count (0, and the limit MAX_THREADS) is threads_for's (thread_limit.h).
#ifndef LZPT_THREAD_COUNT_H
#define LZPT_THREAD_COUNT_H

// The number of threads for a restore, the writer included, from the value of
// the environment variable LZPT_THREADS (`setting`, null when unset): a whole
// number in plain decimal digits, 1 or more, above MAX_THREADS counted
// as that. Any other value (empty, 0, signed, not a number) is ignored, as an
// unset variable is: 0, for the restore's default.
unsigned restore_thread_count(const char* setting);

#endif
