// How many threads a restore uses.
#ifndef LZPT_THREAD_COUNT_H
#define LZPT_THREAD_COUNT_H

// Threads that help a restore whose blocks are written at their positions (a
// file): the system copies into a file's cache one write at a time, and more
// threads only wait for the file, spinning on its lock. With 15 processors
// free, 64 MiB took 21 to 23 ms on 3 to 6 threads and 27 ms on 15, which
// also took three and a half times the processor time of 4.
inline constexpr unsigned FILE_RESTORE_THREADS = 4;

// The number of threads for a restore, the writer included, from the value of
// the environment variable LZPT_THREADS (`setting`, null when unset): a whole
// number in plain decimal digits, 1 or more, above MAX_RESTORE_THREADS counted
// as that. Any other value (empty, 0, signed, not a number) is ignored, as an
// unset variable is: 0, for the restore's default.
unsigned restore_thread_count(const char* setting);

// The default number of threads of a restore, the writer included: one per
// processor the process may run on, at most MAX_RESTORE_THREADS, and at most
// FILE_RESTORE_THREADS when the blocks are written at their positions.
unsigned default_restore_threads(bool positional);

#endif
