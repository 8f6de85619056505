#include "options.h"

#include "lzpt_pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

const char* const LZPT_USAGE = "Usage: lzpt [OPTIONS] [FILE]... (lzpt --help lists the options)\n";

const char* const LZPT_HELP =
    "Usage: lzpt [OPTIONS] [FILE]...\n"
    "Packs each FILE into the LZPT container FILE.lzpt, which unlzpt restores;\n"
    "with -d, restores each FILE.lzpt to FILE. With FILE -, or with no FILE and\n"
    "standard input not a terminal, reads standard input and writes standard\n"
    "output.\n"
    "\n"
    "Options:\n"
    "  -1 .. -9           level: -1 packs fastest, -9 smallest (default: -6)\n"
    "      --fast[=N]     the same as -1; --fast=2 and --fast=3 pack faster still,\n"
    "                     and larger\n"
    "      --best         the same as -9\n"
    "  -d, --decompress   restore instead of packing\n"
    "  -t, --test         restore each container in memory and check it; write nothing\n"
    "  -l, --list         list each container: blocks, sizes, packed% (packed size\n"
    "                     in percent of the plain size); with -v, a line per block\n"
    "      --robot        with -l, tab-separated lines for scripts (docs/lzpt.md)\n"
    "  -b[N], --benchmark pack and restore each FILE in memory at level N (default:\n"
    "                     the level given, else 6), timed, the round trip checked;\n"
    "                     writes nothing\n"
    "  -e N               with -b, every level from -b's to N\n"
    "  -i N               with -b, time each level's packing and its restoring for\n"
    "                     N seconds at least (default 3; 0: once each)\n"
    "  -c, --stdout       write to standard output; keep the input (several inputs:\n"
    "                     joined containers, restored one after the other)\n"
    "  -o, --output=FILE  name the output of the single input FILE\n"
    "  -f, --force        overwrite existing outputs; write packed data to a terminal;\n"
    "                     pack a name that already ends in .lzpt\n"
    "  -k, --keep         keep the input (the default)\n"
    "      --rm           remove each input once its output is complete\n"
    "  -r, --recursive    for each directory FILE, every regular file below it\n"
    "                     (restoring, testing, listing: every FILE.lzpt); symbolic\n"
    "                     links and special files there are named and skipped\n"
    "      --salvage      with -d, restore every intact block and write zeros in\n"
    "                     place of each damaged one, named with its byte range;\n"
    "                     the output is kept, the exit status is 1 if anything was\n"
    "                     damaged; with -t, name the damaged blocks, write nothing\n"
    "      --offset=N     with -d and -c or -o, restore the original's bytes from\n"
    "                     byte N on (the first byte is 0), decoding only the\n"
    "                     blocks they lie in, each checked against its checksum\n"
    "      --length=N     with -d, restore N bytes at most (default: to the end);\n"
    "                     N of both may end in K, M, G (KiB, MiB, GiB: 1024-based)\n"
    "  -T, --threads=N    use N threads, up to 256 (default, and 0: one per\n"
    "                     processor)\n"
    "  -q, --quiet        print nothing but errors\n"
    "  -v, --verbose      print a summary line per file\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "  --                 end of options (for file names that begin with '-')\n"
    "\n"
    "Long options may be cut to any beginning that names one alone (--dec).\n"
    "\n"
    "Environment: LZPT_CLEVEL, the level when packing without one (1 to 9);\n"
    "LZPT_NBTHREADS, the threads without -T (0 to 256). The command line wins.\n"
    "\n"
    "Exit status: 0 on success, 1 if anything failed.\n";

namespace {

// Each packing thread holds up to about 680 KiB and 4 blocks in flight.
constexpr long LZPT_MAX_THREADS = 256;
// -i: an hour of timing per level is more than any use of it.
constexpr long LZPT_MAX_SECONDS = 3600;

Action usage_error(const char* problem, const char* arg) {
    if (arg != nullptr) {
        std::fprintf(stderr, "lzpt: %s '%s'\n", problem, arg);
    } else {
        std::fprintf(stderr, "lzpt: %s\n", problem);
    }
    std::fputs(LZPT_USAGE, stderr);
    return Action::UsageError;
}

// A size that parse_size refuses, with what it takes.
Action bad_size(const char* what, const char* value) {
    std::fprintf(stderr, "lzpt: bad %s '%s' (a number of bytes, optionally followed by K, M, G, KiB, MiB or GiB)\n",
                 what, value);
    std::fputs(LZPT_USAGE, stderr);
    return Action::UsageError;
}

// A decimal number from `low` to `high`, digits only.
bool parse_number(const char* text, long low, long high, int& number) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high) {
        return false;
    }
    number = static_cast<int>(n);
    return true;
}

bool parse_threads(const char* text, int& threads) { return parse_number(text, 0, LZPT_MAX_THREADS, threads); }

// The defaults from the environment, where the command line gives none: the
// level (packing only) and the threads. Empty is unset; a bad value is
// refused, saying what it may be.
bool apply_environment(Options& opt) {
    const char* const level = std::getenv("LZPT_CLEVEL");
    if (!opt.level_given && (opt.mode == Mode::Pack || opt.mode == Mode::Benchmark) && level != nullptr &&
        *level != '\0' && !parse_number(level, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, opt.level)) {
        std::fprintf(stderr, "lzpt: bad LZPT_CLEVEL '%s' (a level from %d to %d)\n", level, LZPT_LEVEL_MIN,
                     LZPT_LEVEL_MAX);
        return false;
    }
    const char* const threads = std::getenv("LZPT_NBTHREADS");
    if (!opt.threads_given && threads != nullptr && *threads != '\0' && !parse_threads(threads, opt.threads)) {
        std::fprintf(stderr, "lzpt: bad LZPT_NBTHREADS '%s' (a number of threads from 0 to %ld)\n", threads,
                     LZPT_MAX_THREADS);
        return false;
    }
    return true;
}

// A byte count or position: decimal digits, then optionally K, M or G
// (KiB, MiB, GiB: 1,024 bytes, 1,024 Ki, 1,024 Mi), as memory limits are given.
bool parse_size(const char* text, std::uint64_t& size) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0) {
        return false;
    }
    unsigned shift = 0;
    if (*end != '\0') {
        const char* const units = "KMG";
        const char* const unit = std::strchr(units, *end);
        if (unit == nullptr || (end[1] != '\0' && std::strcmp(end + 1, "iB") != 0)) {
            return false;
        }
        shift = 10 * static_cast<unsigned>(unit - units + 1);
    }
    if (n > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        return false;
    }
    size = std::uint64_t{n} << shift;
    return true;
}

struct LongOption {
    const char* name;
    bool (*apply)(Options&);
};

const LongOption FLAGS[] = {
    {"fast", [](Options& o) { return o.level = LZPT_LEVEL_MIN, o.level_given = true; }},
    {"best", [](Options& o) { return o.level = LZPT_LEVEL_MAX, o.level_given = true; }},
    {"decompress", [](Options& o) { return o.mode = Mode::Restore, true; }},
    {"test", [](Options& o) { return o.mode = Mode::Test, true; }},
    {"list", [](Options& o) { return o.mode = Mode::List, true; }},
    {"robot", [](Options& o) { return o.robot = true; }},
    {"stdout", [](Options& o) { return o.to_stdout = true; }},
    {"force", [](Options& o) { return o.force = true; }},
    {"keep", [](Options& o) { return o.remove_input = false, true; }},
    {"rm", [](Options& o) { return o.remove_input = true; }},
    {"recursive", [](Options& o) { return o.recursive = true; }},
    {"salvage", [](Options& o) { return o.salvage = true; }},
    {"quiet", [](Options& o) { return o.quiet = true, o.verbose = false, true; }},
    {"verbose", [](Options& o) { return o.verbose = true, o.quiet = false, true; }},
};

// The long options that take a value, and those that end the parse.
const char* const WITH_VALUE[] = {"output", "threads", "offset", "length"};
const char* const FINAL[] = {"help", "version"};

// The long option that the `length` characters at `name` spell or begin
// (GNU style: any unambiguous beginning). Null when none does; an ambiguous
// one is reported, naming the candidates, and sets `ambiguous`.
const char* long_option(const char* name, std::size_t length, const char* arg, bool& ambiguous) {
    std::vector<const char*> all(std::begin(FINAL), std::end(FINAL));
    all.insert(all.end(), std::begin(WITH_VALUE), std::end(WITH_VALUE));
    for (const LongOption& f : FLAGS) {
        all.push_back(f.name);
    }
    std::vector<const char*> candidates;
    for (const char* n : all) {
        if (std::strncmp(n, name, length) != 0) {
            continue;
        }
        if (n[length] == '\0') {
            return n;  // spelled out
        }
        candidates.push_back(n);
    }
    if (candidates.size() == 1) {
        return candidates[0];
    }
    if (candidates.size() > 1) {
        std::string names;
        for (const char* c : candidates) {
            names += names.empty() ? "--" : ", --";
            names += c;
        }
        std::fprintf(stderr, "lzpt: ambiguous option '%.*s' (%s)\n", static_cast<int>(length + 2), arg, names.c_str());
        std::fputs(LZPT_USAGE, stderr);
        ambiguous = true;
    }
    return nullptr;
}

}  // namespace

Action parse_options(int argc, char** argv, Options& opt) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* const arg = argv[i];
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            opt.files.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        if (arg[1] == '-') {
            const char* const eq = std::strchr(arg + 2, '=');
            const std::size_t length = eq != nullptr ? static_cast<std::size_t>(eq - arg - 2) : std::strlen(arg + 2);
            // --benchmark came after --best, whose beginnings --b and --be
            // keep naming it: --benchmark is named from --ben on.
            if (length >= 3 && std::string_view("benchmark").starts_with(std::string_view(arg + 2, length))) {
                if (eq != nullptr) {
                    return usage_error("option takes no argument:", arg);
                }
                opt.mode = Mode::Benchmark;
                continue;
            }
            bool ambiguous = false;
            const char* const name = length == 0 ? nullptr : long_option(arg + 2, length, arg, ambiguous);
            if (ambiguous) {
                return Action::UsageError;
            }
            if (name == nullptr) {
                return usage_error("unknown option", arg);
            }
            const auto is = [&](const char* n) { return std::strcmp(n, name) == 0; };
            const bool takes_value = is("output") || is("threads") || is("offset") || is("length");
            if (is("fast") && eq != nullptr) {  // --fast=1 is -1; 2 and 3 are the levels below it
                int n = 0;
                if (!parse_number(eq + 1, 1, -LZPT_LEVEL_FASTEST, n)) {
                    return usage_error("bad --fast level", eq + 1);
                }
                opt.level = n == 1 ? LZPT_LEVEL_MIN : -n;
                opt.level_given = true;
                continue;
            }
            if (eq != nullptr && !takes_value) {
                return usage_error("option takes no argument:", arg);
            }
            if (is("help")) {
                return Action::Help;
            }
            if (is("version")) {
                return Action::Version;
            }
            if (takes_value) {
                const char* value = eq != nullptr ? eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    return usage_error("option needs an argument:", arg);
                }
                if (is("output")) {
                    opt.output = value;
                } else if (is("threads")) {
                    if (!parse_threads(value, opt.threads)) {
                        return usage_error("bad number of threads", value);
                    }
                    opt.threads_given = true;
                } else {
                    const bool offset = is("offset");
                    if (!parse_size(value, offset ? opt.offset : opt.length)) {
                        return bad_size(offset ? "offset" : "length", value);
                    }
                    opt.range = true;
                }
                continue;
            }
            for (const LongOption& f : FLAGS) {
                if (is(f.name)) {
                    f.apply(opt);
                    break;
                }
            }
            continue;
        }
        // Single-letter options, also run together: -9f. -o and -T take the
        // rest of the word or the next word.
        for (const char* c = arg + 1; *c != '\0'; ++c) {
            if (*c >= '1' && *c <= '9') {
                opt.level = *c - '0';
                opt.level_given = true;
            } else if (*c == 'b') {
                // -bN: the first level, the rest of the word.
                opt.mode = Mode::Benchmark;
                if (c[1] >= '0' && c[1] <= '9') {
                    if (!parse_number(c + 1, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, opt.level)) {
                        return usage_error("bad level", c + 1);
                    }
                    opt.level_given = true;
                    break;
                }
            } else if (*c == 'o' || *c == 'T' || *c == 'e' || *c == 'i') {
                const char* value = c[1] != '\0' ? c + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    const char option[3] = {'-', *c, '\0'};
                    return usage_error("option needs an argument:", option);
                }
                if (*c == 'o') {
                    opt.output = value;
                } else if (*c == 'e' || *c == 'i') {
                    opt.benchmark_given = true;
                    if (*c == 'e' && !parse_number(value, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, opt.last_level)) {
                        return usage_error("bad level", value);
                    }
                    if (*c == 'i' && !parse_number(value, 0, LZPT_MAX_SECONDS, opt.seconds)) {
                        return usage_error("bad number of seconds", value);
                    }
                } else if (!parse_threads(value, opt.threads)) {
                    return usage_error("bad number of threads", value);
                } else {
                    opt.threads_given = true;
                }
                break;
            } else {
                switch (*c) {
                    case 'c':
                        opt.to_stdout = true;
                        break;
                    case 'r':
                        opt.recursive = true;
                        break;
                    case 'd':
                        opt.mode = Mode::Restore;
                        break;
                    case 't':
                        opt.mode = Mode::Test;
                        break;
                    case 'l':
                        opt.mode = Mode::List;
                        break;
                    case 'f':
                        opt.force = true;
                        break;
                    case 'k':
                        opt.remove_input = false;
                        break;
                    case 'q':
                        opt.quiet = true;
                        opt.verbose = false;
                        break;
                    case 'v':
                        opt.verbose = true;
                        opt.quiet = false;
                        break;
                    case 'h':
                        return Action::Help;
                    case 'V':
                        return Action::Version;
                    default: {
                        const char option[3] = {'-', *c, '\0'};
                        return usage_error("unknown option", option);
                    }
                }
            }
        }
    }
    if (opt.output != nullptr && opt.recursive) {
        return usage_error("-o names the output of a single input: not with -r", nullptr);
    }
    if (opt.output != nullptr && (opt.to_stdout || opt.files.size() > 1)) {
        return usage_error(opt.to_stdout ? "-o and -c exclude each other" : "-o names the output of a single input",
                           nullptr);
    }
    if (opt.output != nullptr && (opt.mode == Mode::Test || opt.mode == Mode::List || opt.mode == Mode::Benchmark)) {
        return usage_error("-o is for packing and restoring", nullptr);
    }
    if (opt.benchmark_given && opt.mode != Mode::Benchmark) {
        return usage_error("-e and -i are for -b", nullptr);
    }
    if (opt.robot && opt.mode != Mode::List) {
        return usage_error("--robot is for -l", nullptr);
    }
    if (opt.salvage && opt.mode != Mode::Restore && opt.mode != Mode::Test) {
        return usage_error("--salvage is for -d and -t", nullptr);
    }
    if (opt.range && opt.mode != Mode::Restore) {
        return usage_error("--offset and --length are for -d", nullptr);
    }
    if (opt.range && opt.remove_input) {
        return usage_error("--rm removes a container after a whole restore: not with --offset or --length", nullptr);
    }
    // The part would take the whole file's name, time and mode.
    const bool named_input = std::any_of(opt.files.begin(), opt.files.end(),
                                         [](const char* f) { return std::strcmp(f, "-") != 0; });
    if (opt.range && opt.output == nullptr && !opt.to_stdout && named_input) {
        return usage_error("--offset and --length restore a part: name its output with -o, or use -c", nullptr);
    }
    if (!apply_environment(opt)) {
        return Action::UsageError;
    }
    if (opt.mode == Mode::Benchmark && opt.last_level != 0 && opt.last_level < opt.level) {
        std::fprintf(stderr, "lzpt: -e %d ends below the level -b starts at (%d)\n", opt.last_level, opt.level);
        std::fputs(LZPT_USAGE, stderr);
        return Action::UsageError;
    }
    return Action::Run;
}
