// How many threads a restore or a writer runs on: one rule for both.
#ifndef LZPT_THREAD_LIMIT_H
#define LZPT_THREAD_LIMIT_H

namespace lzpt {

// Most threads a restore or a writer uses, the caller's included.
inline constexpr unsigned MAX_THREADS = 64;

// The threads for `requested`: 0 is one per processor the process may run
// on; any count is held to 1 to MAX_THREADS.
unsigned threads_for(unsigned requested);

}  // namespace lzpt

#endif
