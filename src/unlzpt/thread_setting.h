// unlzpt's thread count, from the environment variable LZPT_THREADS.
#ifndef UNLZPT_THREAD_SETTING_H
#define UNLZPT_THREAD_SETTING_H

namespace lzpt {

// The number of threads for a restore, the writer included, from the value of
// LZPT_THREADS (`setting`, null when unset): a whole number in plain decimal
// digits, 1 or more, above 64 (the most a restore uses) counted as 64. Any
// other value (empty, 0, signed, not a number) is ignored, as an unset
// variable is: 0, for the restore's default.
unsigned restore_thread_count(const char* setting);

}  // namespace lzpt

#endif
