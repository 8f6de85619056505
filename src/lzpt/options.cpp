#include "options.h"

#include "lzpt_pack.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    "  -l, --list         list each container (with -v, a line per block)\n"
    "  -c, --stdout       write to standard output; keep the input\n"
    "  -o, --output=FILE  name the output of the single input FILE\n"
    "  -f, --force        overwrite existing outputs; write packed data to a terminal;\n"
    "                     pack a name that already ends in .lzpt\n"
    "  -k, --keep         keep the input (the default)\n"
    "      --rm           remove each input once its output is complete\n"
    "      --salvage      with -d, restore every intact block and write zeros in\n"
    "                     place of each damaged one, named with its byte range;\n"
    "                     the output is kept, the exit status is 1 if anything was\n"
    "                     damaged; with -t, name the damaged blocks, write nothing\n"
    "      --offset=N     with -d, restore the original's bytes from byte N on\n"
    "                     (the first byte is 0), decoding only the blocks they\n"
    "                     lie in, each checked against its checksum\n"
    "      --length=N     with -d, restore N bytes at most (default: to the end)\n"
    "  -T, --threads=N    use N threads, up to 256 (default, and 0: one per\n"
    "                     processor)\n"
    "  -q, --quiet        print nothing but errors\n"
    "  -v, --verbose      print a summary line per file\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "  --                 end of options (for file names that begin with '-')\n"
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

bool parse_threads(const char* text, int& threads) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < 0 || n > LZPT_MAX_THREADS) {
        return false;
    }
    threads = static_cast<int>(n);
    return true;
}

// A byte count or position: decimal digits only.
bool parse_size(const char* text, std::uint64_t& size) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    size = n;
    return true;
}

struct LongOption {
    const char* name;
    bool (*apply)(Options&);
};

const LongOption FLAGS[] = {
    {"fast", [](Options& o) { return o.level = LZPT_LEVEL_MIN, true; }},
    {"best", [](Options& o) { return o.level = LZPT_LEVEL_MAX, true; }},
    {"decompress", [](Options& o) { return o.mode = Mode::Restore, true; }},
    {"test", [](Options& o) { return o.mode = Mode::Test, true; }},
    {"list", [](Options& o) { return o.mode = Mode::List, true; }},
    {"stdout", [](Options& o) { return o.to_stdout = true; }},
    {"force", [](Options& o) { return o.force = true; }},
    {"keep", [](Options& o) { return o.remove_input = false, true; }},
    {"rm", [](Options& o) { return o.remove_input = true; }},
    {"salvage", [](Options& o) { return o.salvage = true; }},
    {"quiet", [](Options& o) { return o.quiet = true, o.verbose = false, true; }},
    {"verbose", [](Options& o) { return o.verbose = true, o.quiet = false, true; }},
};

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
            const char* const name = arg + 2;
            const char* const eq = std::strchr(name, '=');
            const std::size_t length = eq != nullptr ? static_cast<std::size_t>(eq - name) : std::strlen(name);
            const auto is = [&](const char* n) {
                return std::strlen(n) == length && std::strncmp(n, name, length) == 0;
            };
            if (is("help") && eq == nullptr) {
                return Action::Help;
            }
            if (is("version") && eq == nullptr) {
                return Action::Version;
            }
            if (is("output") || is("threads") || is("offset") || is("length")) {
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
                } else {
                    const bool offset = is("offset");
                    if (!parse_size(value, offset ? opt.offset : opt.length)) {
                        return usage_error(offset ? "bad offset" : "bad length", value);
                    }
                    opt.range = true;
                }
                continue;
            }
            bool known = false;
            for (const LongOption& f : FLAGS) {
                if (eq == nullptr && is(f.name)) {
                    f.apply(opt);
                    known = true;
                    break;
                }
            }
            if (!known) {
                return usage_error("unknown option", arg);
            }
            continue;
        }
        // Single-letter options, also run together: -9f. -o and -T take the
        // rest of the word or the next word.
        for (const char* c = arg + 1; *c != '\0'; ++c) {
            if (*c >= '1' && *c <= '9') {
                opt.level = *c - '0';
            } else if (*c == 'o' || *c == 'T') {
                const char* value = c[1] != '\0' ? c + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    const char option[3] = {'-', *c, '\0'};
                    return usage_error("option needs an argument:", option);
                }
                if (*c == 'o') {
                    opt.output = value;
                } else if (!parse_threads(value, opt.threads)) {
                    return usage_error("bad number of threads", value);
                }
                break;
            } else {
                switch (*c) {
                    case 'c':
                        opt.to_stdout = true;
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
    return Action::Run;
}
