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
    "      --fast         the same as -1\n"
    "      --best         the same as -9\n"
    "  -d, --decompress   restore instead of packing\n"
    "  -t, --test         restore each container in memory and check it; write nothing\n"
    "  -l, --list         list each container: blocks, sizes, packed% (packed size\n"
    "                     in percent of the plain size); with -v, a line per block\n"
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
    if (!opt.level_given && opt.mode == Mode::Pack && level != nullptr && *level != '\0' &&
        !parse_number(level, LZPT_LEVEL_MIN, LZPT_LEVEL_MAX, opt.level)) {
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

// What an option does, given its value (null for one that takes none):
// Action::Run to go on; any other action ends the parse (an error has been
// printed, or -h, -V).
using Apply = Action (*)(Options& o, const char* value);

// Every option: its letter ('\0': none), whether it takes a value, its long
// name, and what it does. The levels -1 .. -9 are letters of their own
// (parse_options). The long names are matched, and listed as candidates of
// an ambiguous beginning, in this order.
struct OptionRow {
    char letter;
    bool takes_value;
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

Action set_range(const char* what, std::uint64_t& field, Options& o, const char* value) {
    if (!parse_size(value, field)) {
        return bad_size(what, value);
    }
    o.range = true;
    return Action::Run;
}

const OptionRow OPTIONS[] = {
    {'h', false, "help", [](Options&, const char*) { return Action::Help; }},
    {'V', false, "version", [](Options&, const char*) { return Action::Version; }},
    {'o', true, "output", [](Options& o, const char* v) { return o.output = v, Action::Run; }},
    {'T', true, "threads", set_threads},
    {'\0', true, "offset", [](Options& o, const char* v) { return set_range("offset", o.offset, o, v); }},
    {'\0', true, "length", [](Options& o, const char* v) { return set_range("length", o.length, o, v); }},
    {'\0', false, "fast", [](Options& o, const char*) { return set_level(o, LZPT_LEVEL_MIN); }},
    {'\0', false, "best", [](Options& o, const char*) { return set_level(o, LZPT_LEVEL_MAX); }},
    {'d', false, "decompress", [](Options& o, const char*) { return o.mode = Mode::Restore, Action::Run; }},
    {'t', false, "test", [](Options& o, const char*) { return o.mode = Mode::Test, Action::Run; }},
    {'l', false, "list", [](Options& o, const char*) { return o.mode = Mode::List, Action::Run; }},
    {'c', false, "stdout", [](Options& o, const char*) { return o.to_stdout = true, Action::Run; }},
    {'f', false, "force", [](Options& o, const char*) { return o.force = true, Action::Run; }},
    {'k', false, "keep", [](Options& o, const char*) { return o.remove_input = false, Action::Run; }},
    {'\0', false, "rm", [](Options& o, const char*) { return o.remove_input = true, Action::Run; }},
    {'r', false, "recursive", [](Options& o, const char*) { return o.recursive = true, Action::Run; }},
    {'\0', false, "salvage", [](Options& o, const char*) { return o.salvage = true, Action::Run; }},
    {'q', false, "quiet", [](Options& o, const char*) { return o.quiet = true, o.verbose = false, Action::Run; }},
    {'v', false, "verbose", [](Options& o, const char*) { return o.verbose = true, o.quiet = false, Action::Run; }},
};

// The option that the `length` characters at `name` spell or begin (GNU
// style: any unambiguous beginning). Null when none does; an ambiguous one
// is reported, naming the candidates, and sets `ambiguous`.
const OptionRow* long_option(const char* name, std::size_t length, const char* arg, bool& ambiguous) {
    std::vector<const OptionRow*> candidates;
    for (const OptionRow& row : OPTIONS) {
        if (std::strncmp(row.name, name, length) != 0) {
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
        std::fputs(LZPT_USAGE, stderr);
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
    if (!row->takes_value) {
        return eq != nullptr ? usage_error("option takes no argument:", arg) : row->apply(opt, nullptr);
    }
    const char* const value = eq != nullptr ? eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
    return value == nullptr ? usage_error("option needs an argument:", arg) : row->apply(opt, value);
}

// Single-letter options, also run together (-9f): one that takes a value
// takes the rest of the word, else the next word.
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
        if (!row->takes_value) {
            const Action action = row->apply(opt, nullptr);
            if (action != Action::Run) {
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
    if (opt.output != nullptr && (opt.mode == Mode::Test || opt.mode == Mode::List)) {
        return usage_error("-o is for packing and restoring", nullptr);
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
    return apply_environment(opt) ? Action::Run : Action::UsageError;
}
