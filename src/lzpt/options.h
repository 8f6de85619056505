// lzpt's command line: what it asks for.
#ifndef LZPT_CLI_OPTIONS_H
#define LZPT_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace lzpt {

enum class Mode { Pack, Restore, Test, List, Benchmark };

struct Options {
    Mode mode = Mode::Pack;
    int level = 6;
    int threads = 0;             // 0: the library's default
    bool level_given = false;    // on the command line, over LZPT_CLEVEL
    bool threads_given = false;  // on the command line, over LZPT_NBTHREADS
    bool force = false;
    bool quiet = false;
    bool verbose = false;
    bool to_stdout = false;
    bool remove_input = false;
    bool recursive = false;  // -r: the regular files below each directory
    bool salvage = false;    // -d, -t: damaged blocks as zeros, named, instead of a refusal
    // -d --offset/--length: that byte range of the restored data only.
    bool range = false;
    std::uint64_t offset = 0;
    std::uint64_t length = UINT64_MAX;  // to the end
    const char* output = nullptr;       // -o
    // -b: the levels from `level` to `last_level` (0: `level` alone), each
    // packing and restoring timed for `seconds` at least (-i).
    int last_level = 0;
    int seconds = 3;
    bool benchmark_given = false;  // -e or -i
    bool robot = false;            // -l --robot: tab-separated lines for scripts
    std::vector<const char*> files;
};

enum class Action { Run, Help, Version, UsageError };

// Parses argv; prints the usage error itself.
Action parse_options(int argc, char** argv, Options& opt);

extern const char* const USAGE_LINE;
extern const char* const HELP_TEXT;

}  // namespace lzpt

#endif
