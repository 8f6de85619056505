// lzpt -b: packing and restoring timed in memory, the round trip checked.
#ifndef LZPT_CLI_BENCHMARK_H
#define LZPT_CLI_BENCHMARK_H

#include "files.h"

namespace lzpt {

struct BenchmarkContext {
    int first_level = 6;
    int last_level = 6;
    int threads = 0;  // as -T: 0 is the library's default
    int seconds = 3;  // each level's packing, and its restoring, timed this long at least (0: once each)
};

// Reads all of `in` into memory, then for each level packs it through the
// library's writer and restores it with lzpt_restore from memory, both on
// `ctx.threads`, and prints a line per level on standard output:
//  L#NAME                 :  PLAIN ->  PACKED (xRATIO),  P MB/s,  R MB/s
// with the fastest run of each. Restored bytes that differ from the input
// are a failure. Reports its own failures; writes no file.
bool benchmark_file(const BenchmarkContext& ctx, Input& in);

}  // namespace lzpt

#endif
