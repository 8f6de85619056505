// lzpt: packs a file into an LZPT container that unlzpt restores.
#include "file_identity.h"
#include "lzpt_codec.h"
#include "lzpt_pack.h"
#include "lzpt_pack_container.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const char* const USAGE = "Usage: lzpt [-1..-9] [-f] [-q] INPUT [OUTPUT]\n";

const char* const HELP =
    "Usage: lzpt [OPTIONS] INPUT [OUTPUT]\n"
    "Packs INPUT into the LZPT container OUTPUT (default: INPUT.lzpt), which\n"
    "unlzpt restores. A container holds whole blocks of 65,536 bytes, so an INPUT\n"
    "of another size is padded with zero bytes, and lzpt says so.\n"
    "\n"
    "Options:\n"
    "  -1 .. -9       level: -1 packs fastest, -9 smallest (default: -6)\n"
    "  -f             overwrite an existing OUTPUT\n"
    "  -q             quiet: do not report the padding\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             end of options (for file names that begin with '-')\n";

// Both paths are borrowed pointers, into argv or into the default name held by main(), so they
// must outlive the call to pack().
struct Options {
    int level = LZPT_LEVEL_DEFAULT;
    bool force = false;
    bool quiet = false;
    const char* input = nullptr;
    const char* output = nullptr;
};

enum class Action { Pack, Help, Version, UsageError };

Action usage_error(const char* problem, const char* arg) {
    std::fprintf(stderr, "lzpt: %s '%s'\n", problem, arg);
    std::fputs(USAGE, stderr);
    return Action::UsageError;
}

// Options and file names may come in any order until "--", after which every argument is a file
// name. Help and version return as soon as they are met, so later arguments go unchecked, though
// an earlier bad one is still reported first.
Action parse(int argc, char** argv, Options& opt) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* const arg = argv[i];
        // A lone "-" or an empty argument fails this test and is taken as a file name.
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_end = true;
            } else if (std::strcmp(arg, "--help") == 0) {
                return Action::Help;
            } else if (std::strcmp(arg, "--version") == 0) {
                return Action::Version;
            } else if (arg[1] == '-') {
                // This has to come after the two long options and before the letters, or the
                // second dash of "--foo" would be read as a letter.
                return usage_error("unknown option", arg);
            } else {
                // Single-letter options, also run together: -9f.
                for (const char* c = arg + 1; *c != '\0'; ++c) {
                    if (*c >= '1' && *c <= '9') {
                        // A later digit replaces an earlier one: -19 means level 9, not 19.
                        opt.level = *c - '0';
                    } else if (*c == 'f') {
                        opt.force = true;
                    } else if (*c == 'q') {
                        opt.quiet = true;
                    } else if (*c == 'h') {
                        return Action::Help;
                    } else if (*c == 'V') {
                        return Action::Version;
                    } else {
                        // Names just the letter at fault, so "-9x" is reported as '-x'.
                        const char option[3] = {'-', *c, '\0'};
                        return usage_error("unknown option", option);
                    }
                }
            }
        } else if (opt.input == nullptr) {
            opt.input = arg;
        } else if (opt.output == nullptr) {
            opt.output = arg;
        } else {
            return usage_error("unexpected argument", arg);
        }
    }
    if (opt.input == nullptr) {
        std::fputs("lzpt: no input file\n", stderr);
        std::fputs(USAGE, stderr);
        return Action::UsageError;
    }
    return Action::Pack;
}

std::filesystem::path native_path(const char* text) {
#ifdef _WIN32
    // Command-line text arrives as UTF-8 (the executable's manifest selects
    // that code page); std::filesystem must be told so explicitly.
    const std::string s(text);
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
#else
    return std::filesystem::path(text);
#endif
}

// Anything at the path, a dangling symbolic link included.
bool exists(const char* path) {
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and report a dangling
    // one as not found. With `ec` given, a failed lookup does not throw; type none then counts as
    // nothing there, and the fopen in pack() decides.
    const auto status = std::filesystem::symlink_status(native_path(path), ec);
    return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}

// Everything a run holds, released once by fail() or at the end.
struct Run {
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    // Stays false until the output is open, so a run refused earlier never deletes a file that was
    // already there.
    bool remove_output = false;  // a regular file this run created or truncated
};

// A null handle means never opened or already closed. The output is closed before it is removed
// because Windows does not normally delete an open file. Returns the exit code, 1, so that callers
// can return the call itself.
int fail(Run& run, const char* output_path) {
    if (run.input != nullptr) {
        std::fclose(run.input);
    }
    if (run.output != nullptr) {
        std::fclose(run.output);
    }
    if (run.remove_output) {
        std::remove(output_path);
    }
    return 1;
}

int pack(const Options& opt) {
    const char* const in_path = opt.input;
    const char* const out_path = opt.output;
    Run run;
    run.input = std::fopen(in_path, "rb");
    if (run.input == nullptr) {
        std::fprintf(stderr, "lzpt: cannot open '%s'\n", in_path);
        return fail(run, out_path);
    }
    // Opening the input for writing would truncate it before it is read.
    if (names_input_file(in_path, run.input, out_path)) {
        std::fprintf(stderr, "lzpt: '%s' is the input file itself\n", out_path);
        return fail(run, out_path);
    }
    // -f lifts this check alone; the test for the input file above applies with or without it.
    if (!opt.force && exists(out_path)) {
        std::fprintf(stderr, "lzpt: '%s' already exists (-f overwrites it)\n", out_path);
        return fail(run, out_path);
    }
    // "wb" empties an existing file at once, so from here on a failure cannot bring the old
    // content back.
    run.output = std::fopen(out_path, "wb");
    if (run.output == nullptr) {
        std::fprintf(stderr, "lzpt: cannot create '%s'\n", out_path);
        return fail(run, out_path);
    }
    // With a device or a pipe as OUTPUT this is false, and a failed run leaves it in place.
    run.remove_output = is_regular_file(run.output);

    std::uint64_t input_size = 0;
    switch (lzpt_pack_stream(run.input, run.output, opt.level, &input_size)) {
        case LZPT_PACK_OK:
            break;
        case LZPT_PACK_READ_ERROR:
            std::fprintf(stderr, "lzpt: cannot read '%s'\n", in_path);
            return fail(run, out_path);
        case LZPT_PACK_TOO_LARGE:
            std::fprintf(stderr, "lzpt: '%s' is too large: its container would pass 4 GiB (32-bit positions)\n",
                         in_path);
            return fail(run, out_path);
        case LZPT_PACK_NO_MEMORY:
            std::fputs("lzpt: out of memory\n", stderr);
            return fail(run, out_path);
        default:
            std::fprintf(stderr, "lzpt: cannot write '%s'\n", out_path);
            return fail(run, out_path);
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show up here.
    const int closed = std::fclose(run.output);
    // Cleared before the result is tested: even a failed fclose ends the stream, and fail() would
    // otherwise close it a second time.
    run.output = nullptr;
    if (closed != 0) {
        std::fprintf(stderr, "lzpt: cannot write '%s'\n", out_path);
        return fail(run, out_path);
    }
    std::fclose(run.input);

    constexpr auto block = static_cast<std::uint64_t>(LZPT_BLOCK_SIZE);
    // The outer remainder turns a full block into 0. For 100,000 bytes, 100,000 % 65,536 = 34,464,
    // so 31,072 are added and 131,072 restored; for 65,536 or 0 bytes nothing is added.
    const std::uint64_t padding = (block - input_size % block) % block;
    if (padding != 0 && !opt.quiet) {
        std::fprintf(stderr, "lzpt: '%s' padded with %s zero bytes; it restores to %s bytes\n", in_path,
                     std::to_string(padding).c_str(), std::to_string(input_size + padding).c_str());
    }
    return 0;
}

// Help and version go to standard output; a failed write there still fails the run.
int print(const char* text) {
    std::fputs(text, stdout);
    // The flush forces the text out so that an error shows before exit, and ferror also catches
    // one left by fputs.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    switch (parse(argc, argv, opt)) {
        case Action::Help:
            return print(HELP);
        case Action::Version:
            return print("lzpt " LZPT_VERSION "\n");
        case Action::UsageError:
            return 1;
        case Action::Pack:
            break;
    }
    // Declared outside the `if` because opt.output points into its buffer until pack() returns.
    std::string default_output;
    if (opt.output == nullptr) {
        // The suffix is appended, not swapped in: "a.txt" gives "a.txt.lzpt".
        default_output = std::string(opt.input) + ".lzpt";
        opt.output = default_output.c_str();
    }
    return pack(opt);
}
