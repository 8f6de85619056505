#include "options.h"

#include "lzpt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace lzpt {

const char* const USAGE_LINE = "Usage: lzpt [OPTIONS] [FILE]... (lzpt --help lists the options)\n";

const char* const HELP_TEXT =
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
    "  -T, --threads=N    use N threads (default, and 0: one per processor);\n"
    "                     N may be up to 256, and more than 64 count as 64\n"
    "  -q, --quiet        print nothing but errors\n"
    "  -v, --verbose      print a summary line per file\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "  --                 end of options (for file names that begin with '-')\n"
    "\n"
    "Long options may be cut to any beginning that names one alone (--dec).\n"
    "\n"
    "Environment: LZPT_CLEVEL, the level when packing without one (1 to 9,\n"
    "or -1 to -3 as --fast=1 to --fast=3);\n"
    "LZPT_NBTHREADS, the threads without -T (0 to 256). The command line wins.\n"
    "\n"
    "Exit status: 0 on success, 1 if anything failed.\n";

namespace {

// Each packing thread holds up to about 680 KiB and 4 blocks in flight.
constexpr long MAX_THREADS = 256;
// -i: an hour of timing per level is more than any use of it.
constexpr long LZPT_MAX_SECONDS = 3600;

Action usage_error(const char* problem, const char* arg) {
    if (arg != nullptr) {
        std::fprintf(stderr, "lzpt: %s '%s'\n", problem, arg);
    } else {
        std::fprintf(stderr, "lzpt: %s\n", problem);
    }
    std::fputs(USAGE_LINE, stderr);
    return Action::UsageError;
}

// A size that parse_size refuses, with what it takes.
Action bad_size(const char* what, const char* value) {
    std::fprintf(stderr, "lzpt: bad %s '%s' (a number of bytes, optionally followed by K, M, G, KiB, MiB or GiB)\n",
                 what, value);
    std::fputs(USAGE_LINE, stderr);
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

bool parse_threads(const char* text, int& threads) { return parse_number(text, 0, MAX_THREADS, threads); }

// LZPT_CLEVEL: a level from 1 to 9, or a fast level as a negative number, as
// --fast=N gives it: -1 is level 1, -2 and -3 the levels below it.
bool parse_environment_level(const char* text, int& level) {
    int n = 0;
    if (*text == '-') {
        if (!parse_number(text + 1, 1, -LZPT_LEVEL_FASTEST, n)) {
            return false;
        }
        level = n == 1 ? LZPT_LEVEL_MIN : -n;
        return true;
    }
    return parse_number(text, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, level);
}

// The defaults from the environment, where the command line gives none: the
// level (packing only) and the threads. Empty is unset; a bad value is
// refused, saying what it may be.
bool apply_environment(Options& opt) {
    const char* const level = std::getenv("LZPT_CLEVEL");
    if (!opt.level_given && (opt.mode == Mode::Pack || opt.mode == Mode::Benchmark) && level != nullptr &&
        *level != '\0' && !parse_environment_level(level, opt.level)) {
        std::fprintf(stderr, "lzpt: bad LZPT_CLEVEL '%s' (a level from %d to %d, or %d to %d for the fast levels)\n",
                     level, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, -1, LZPT_LEVEL_FASTEST);
        return false;
    }
    const char* const threads = std::getenv("LZPT_NBTHREADS");
    if (!opt.threads_given && threads != nullptr && *threads != '\0' && !parse_threads(threads, opt.threads)) {
        std::fprintf(stderr, "lzpt: bad LZPT_NBTHREADS '%s' (a number of threads from 0 to %ld)\n", threads,
                     MAX_THREADS);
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

// What an option does, given its value (null for one that takes none):
// Action::Run to go on; any other action ends the parse (an error has been
// printed, or -h, -V).
using Apply = Action (*)(Options& o, const char* value);

// What follows an option: nothing; a value (the rest of the word or the
// next word after a letter, "=VALUE" or the next word after a long name);
// or after the letter only, digits that are the rest of the word (-b9).
// What an option takes: nothing, a value (the rest of the word or the next
// word), digits (the rest of the word, when it is some), or a value after
// '=' only (--fast=N).
enum class Takes : unsigned char { Nothing, Value, Digits, ValueAfterEquals };

// Every option: its letter ('\0': none), what it takes, the fewest
// characters of its long name that name it (0: any beginning that no other
// shares), its long name (null: none), and what it does. The levels -1 ..
// -9 are letters of their own (parse_letters). The long names are matched,
// and listed as candidates of an ambiguous beginning, in this order.
struct OptionRow {
    char letter;
    Takes takes;
    unsigned char shortest;
    const char* name;
    Apply apply;
};

Action set_level(Options& o, int level) {
    o.level = level;
    o.level_given = true;
    return Action::Run;
}

Action set_threads(Options& o, const char* value) {
    if (!parse_threads(value, o.threads)) {
        return usage_error("bad number of threads", value);
    }
    o.threads_given = true;
    return Action::Run;
}

// --fast[=N]: --fast and --fast=1 are -1; 2 and 3 the levels below it.
Action set_fast(Options& o, const char* value) {
    int n = 1;
    if (value != nullptr && !parse_number(value, 1, -LZPT_LEVEL_FASTEST, n)) {
        return usage_error("bad --fast level", value);
    }
    return set_level(o, n == 1 ? LZPT_LEVEL_MIN : -n);
}

// -b[N]: the benchmark, from level N (the rest of the word) when given.
Action set_benchmark(Options& o, const char* level) {
    o.mode = Mode::Benchmark;
    if (level != nullptr) {
        if (!parse_number(level, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, o.level)) {
            return usage_error("bad level", level);
        }
        o.level_given = true;
    }
    return Action::Run;
}

// -e N, -i N: what -b does.
Action set_last_level(Options& o, const char* value) {
    o.benchmark_given = true;
    return parse_number(value, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, o.last_level) ? Action::Run
                                                                             : usage_error("bad level", value);
}

Action set_seconds(Options& o, const char* value) {
    o.benchmark_given = true;
    return parse_number(value, 0, LZPT_MAX_SECONDS, o.seconds) ? Action::Run
                                                               : usage_error("bad number of seconds", value);
}

Action set_range(const char* what, std::uint64_t& field, Options& o, const char* value) {
    if (!parse_size(value, field)) {
        return bad_size(what, value);
    }
    o.range = true;
    return Action::Run;
}

const OptionRow OPTIONS[] = {
    {'h', Takes::Nothing, 0, "help", [](Options&, const char*) { return Action::Help; }},
    {'V', Takes::Nothing, 0, "version", [](Options&, const char*) { return Action::Version; }},
    {'o', Takes::Value, 0, "output", [](Options& o, const char* v) { return o.output = v, Action::Run; }},
    {'T', Takes::Value, 0, "threads", set_threads},
    {'\0', Takes::Value, 0, "offset", [](Options& o, const char* v) { return set_range("offset", o.offset, o, v); }},
    {'\0', Takes::Value, 0, "length", [](Options& o, const char* v) { return set_range("length", o.length, o, v); }},
    {'\0', Takes::ValueAfterEquals, 0, "fast", set_fast},
    {'\0', Takes::Nothing, 0, "best", [](Options& o, const char*) { return set_level(o, LZPT_LEVEL_MAX); }},
    {'d', Takes::Nothing, 0, "decompress", [](Options& o, const char*) { return o.mode = Mode::Restore, Action::Run; }},
    {'t', Takes::Nothing, 0, "test", [](Options& o, const char*) { return o.mode = Mode::Test, Action::Run; }},
    {'l', Takes::Nothing, 0, "list", [](Options& o, const char*) { return o.mode = Mode::List, Action::Run; }},
    {'\0', Takes::Nothing, 0, "robot", [](Options& o, const char*) { return o.robot = true, Action::Run; }},
    {'c', Takes::Nothing, 0, "stdout", [](Options& o, const char*) { return o.to_stdout = true, Action::Run; }},
    {'f', Takes::Nothing, 0, "force", [](Options& o, const char*) { return o.force = true, Action::Run; }},
    {'k', Takes::Nothing, 0, "keep", [](Options& o, const char*) { return o.remove_input = false, Action::Run; }},
    {'\0', Takes::Nothing, 0, "rm", [](Options& o, const char*) { return o.remove_input = true, Action::Run; }},
    {'r', Takes::Nothing, 0, "recursive", [](Options& o, const char*) { return o.recursive = true, Action::Run; }},
    {'\0', Takes::Nothing, 0, "salvage", [](Options& o, const char*) { return o.salvage = true, Action::Run; }},
    {'q', Takes::Nothing, 0, "quiet",
     [](Options& o, const char*) { return o.quiet = true, o.verbose = false, Action::Run; }},
    {'v', Takes::Nothing, 0, "verbose",
     [](Options& o, const char*) { return o.verbose = true, o.quiet = false, Action::Run; }},
    // --benchmark came after --best, whose beginnings --b and --be keep
    // naming it: --benchmark is named from --ben on.
    {'b', Takes::Digits, 3, "benchmark", set_benchmark},
    {'e', Takes::Value, 0, nullptr, set_last_level},
    {'i', Takes::Value, 0, nullptr, set_seconds},
};

// The option that the `length` characters at `name` spell or begin (GNU
// style: any unambiguous beginning). Null when none does; an ambiguous one
// is reported, naming the candidates, and sets `ambiguous`.
const OptionRow* long_option(const char* name, std::size_t length, const char* arg, bool& ambiguous) {
    std::vector<const OptionRow*> candidates;
    for (const OptionRow& row : OPTIONS) {
        if (row.name == nullptr || length < row.shortest || std::strncmp(row.name, name, length) != 0) {
            continue;
        }
        if (row.name[length] == '\0') {
            return &row;  // spelled out
        }
        candidates.push_back(&row);
    }
    if (candidates.size() == 1) {
        return candidates[0];
    }
    if (candidates.size() > 1) {
        std::string names;
        for (const OptionRow* c : candidates) {
            names += names.empty() ? "--" : ", --";
            names += c->name;
        }
        std::fprintf(stderr, "lzpt: ambiguous option '%.*s' (%s)\n", static_cast<int>(length + 2), arg, names.c_str());
        std::fputs(USAGE_LINE, stderr);
        ambiguous = true;
    }
    return nullptr;
}

const OptionRow* short_option(char letter) {
    for (const OptionRow& row : OPTIONS) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

// A long option, `arg`: "--name" or "--name=value", the value else the next
// word (argv[i + 1], which `i` then passes).
Action parse_long(int argc, char** argv, int& i, Options& opt) {
    const char* const arg = argv[i];
    const char* const eq = std::strchr(arg + 2, '=');
    const std::size_t length = eq != nullptr ? static_cast<std::size_t>(eq - arg - 2) : std::strlen(arg + 2);
    bool ambiguous = false;
    const OptionRow* const row = length == 0 ? nullptr : long_option(arg + 2, length, arg, ambiguous);
    if (ambiguous) {
        return Action::UsageError;
    }
    if (row == nullptr) {
        return usage_error("unknown option", arg);
    }
    if (row->takes == Takes::ValueAfterEquals) {
        return row->apply(opt, eq != nullptr ? eq + 1 : nullptr);
    }
    if (row->takes != Takes::Value) {
        return eq != nullptr ? usage_error("option takes no argument:", arg) : row->apply(opt, nullptr);
    }
    const char* const value = eq != nullptr ? eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
    return value == nullptr ? usage_error("option needs an argument:", arg) : row->apply(opt, value);
}

// Single-letter options, also run together (-9f): one that takes a value
// takes the rest of the word, else the next word; one that takes digits,
// the rest of the word when it is some.
Action parse_letters(int argc, char** argv, int& i, Options& opt) {
    for (const char* c = argv[i] + 1; *c != '\0'; ++c) {
        const char option[3] = {'-', *c, '\0'};
        if (*c >= '1' && *c <= '9') {
            set_level(opt, *c - '0');
            continue;
        }
        const OptionRow* const row = short_option(*c);
        if (row == nullptr) {
            return usage_error("unknown option", option);
        }
        if (row->takes != Takes::Value) {
            // Digits: the rest of the word, when it begins with one.
            const char* const digits = row->takes == Takes::Digits && c[1] >= '0' && c[1] <= '9' ? c + 1 : nullptr;
            const Action action = row->apply(opt, digits);
            if (action != Action::Run || digits != nullptr) {
                return action;
            }
            continue;
        }
        const char* const value = c[1] != '\0' ? c + 1 : (i + 1 < argc ? argv[++i] : nullptr);
        return value == nullptr ? usage_error("option needs an argument:", option) : row->apply(opt, value);
    }
    return Action::Run;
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
        const Action action = arg[1] == '-' ? parse_long(argc, argv, i, opt) : parse_letters(argc, argv, i, opt);
        if (action != Action::Run) {
            return action;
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
        std::fputs(USAGE_LINE, stderr);
        return Action::UsageError;
    }
    return Action::Run;
}

}  // namespace lzpt
