// lzpt: packs files into LZPT containers, and restores, tests and lists them.
#include "benchmark.h"
#include "directory.h"
#include "file_access.h"
#include "file_identity.h"
#include "files.h"
#include "list_file.h"
#include "options.h"
#include "output_guard.h"
#include "pack_file.h"
#include "restore_file.h"
#include "restore_range.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace lzpt {

namespace {

// SUFFIX_LENGTH has to match the text of SUFFIX: has_suffix compares that many characters and
// open_output_for cuts that many off.
constexpr const char* SUFFIX = ".lzpt";
constexpr std::size_t SUFFIX_LENGTH = 5;

bool has_suffix(const std::string& name) {
    // The name must be longer than the suffix, so a bare ".lzpt" does not count: cutting it would
    // leave an empty output name. For "a.lzpt", 6 characters, the comparison starts at position 1.
    return name.size() > SUFFIX_LENGTH && name.compare(name.size() - SUFFIX_LENGTH, SUFFIX_LENGTH, SUFFIX) == 0;
}

// Standard output closed at start: the null device stands there.
bool stdout_was_closed() {
    if (!standard_descriptor_was_closed(1)) {
        return false;
    }
    // No call has failed here, so errno is set by hand: report_errno takes its reason from it.
    errno = EBADF;
    report_errno("write", "(stdout)");
    return true;
}

// Help and version go to standard output; a failed write there still fails the run.
int print(const char* text) {
    if (stdout_was_closed()) {
        return 1;
    }
    std::fputs(text, stdout);
    // fputs may only fill the buffer. The flush brings out a write error such as a full disk, and
    // ferror one met earlier.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

int usage(const char* problem) {
    std::fprintf(stderr, "lzpt: %s\n", problem);
    std::fputs(USAGE_LINE, stderr);
    return 1;
}

// Opens the output for `in`: -o, standard output, or the name derived from
// the input's. `packed` says what goes out.
bool open_output_for(const Options& opt, const Input& in, bool packed, Output& out) {
    // -o comes first, so it also names the output for standard input. parse_options has already
    // refused it together with -c or with several inputs.
    if (opt.output != nullptr) {
        if (std::strcmp(opt.output, "-") == 0) {
            return open_stdout(in, packed, opt.force, out);
        }
        return open_output(opt.output, in, opt.force, out);
    }
    if (opt.to_stdout || in.is_stdin) {
        return open_stdout(in, packed, opt.force, out);
    }
    if (!in.regular) {
        std::fprintf(stderr, "lzpt: '%s' is not a regular file (name an output with -o, or use -c)\n", in.name.c_str());
        return false;
    }
    if (packed) {
        // The same -f that passes this check also goes on to open_output, so packing "a.lzpt"
        // again replaces an existing "a.lzpt.lzpt".
        if (has_suffix(in.name) && !opt.force) {
            std::fprintf(stderr, "lzpt: '%s' already ends in .lzpt (-f packs it again)\n", in.name.c_str());
            return false;
        }
        return open_output(in.name + SUFFIX, in, opt.force, out);
    }
    if (!has_suffix(in.name)) {
        std::fprintf(stderr, "lzpt: '%s' does not end in .lzpt (name the output with -o)\n", in.name.c_str());
        return false;
    }
    // "a.txt.lzpt" has 10 characters, and keeping the first 10 - 5 = 5 gives "a.txt".
    return open_output(in.name.substr(0, in.name.size() - SUFFIX_LENGTH), in, opt.force, out);
}

// --rm: the input goes once its output is complete.
bool remove_input(const Options& opt, Input& in, const Output& out) {
    if (!opt.remove_input || in.is_stdin || out.is_stdout) {
        return true;
    }
    in.file.reset();
    if (!remove_file(in.name.c_str())) {
        report_errno("remove", in.name);
        return false;
    }
    return true;
}

// Returns an exit status for run to combine. The input is opened first because the output's name
// and checks depend on it.
int pack_one(const Options& opt, PackContext& ctx, const char* path) {
    Input in;
    if (!open_input(path, in)) {
        return 1;
    }
    Output out;
    if (!open_output_for(opt, in, true, out)) {
        return 1;
    }
    // pack_file finishes or abandons the output itself, so a failure needs no cleanup here.
    if (!pack_file(ctx, in, out)) {
        return 1;
    }
    return remove_input(opt, in, out) ? 0 : 1;
}

// -b: nothing is written but the lines on standard output.
int benchmark_one(const BenchmarkContext& ctx, const char* path) {
    Input in;
    if (!open_input(path, in)) {
        return 1;
    }
    return !stdout_was_closed() && benchmark_file(ctx, in) ? 0 : 1;
}

// Listing and testing return before an output is opened, so neither creates a file or reaches
// remove_input.
int restore_one(const Options& opt, RestoreContext& ctx, const char* path) {
    Input in;
    if (!open_input(path, in)) {
        return 1;
    }
    if (opt.mode == Mode::List) {
        return !stdout_was_closed() && list_file(ctx, in) ? 0 : 1;
    }
    if (opt.mode == Mode::Test) {
        // A null output means restoring without writing. restore_file can return true with damaged
        // blocks when salvaging, so the flag is checked as well.
        return restore_file(ctx, in, nullptr) && !ctx.damaged ? 0 : 1;
    }
    Output out;
    if (!open_output_for(opt, in, false, out)) {
        return 1;
    }
    if (opt.range) {
        // A range never leads to remove_input: parse_options refuses --rm with it, since the rest
        // of the data would be lost.
        return restore_range(ctx, in, out, opt.offset, opt.length) && !ctx.damaged ? 0 : 1;
    }
    if (!restore_file(ctx, in, &out)) {
        return 1;
    }
    if (ctx.damaged) {
        return 1;  // salvaged: the output stays, the container too
    }
    return remove_input(opt, in, out) ? 0 : 1;
}

using EachInput = std::function<int(const char*)>;

// The files of one directory for walk, whose subdirectories go on `pending`
// to be walked next, in name order.
int walk_one(const Options& opt, const std::string& directory, const EachInput& each,
             std::vector<std::string>& pending) {
    std::vector<DirectoryEntry> entries;
    if (!list_directory(directory, entries)) {
        report_errno("open", directory);
        return 1;
    }
    int status = 0;
    std::vector<std::string> below;
    for (const DirectoryEntry& e : entries) {
        const std::string path = path_in_directory(directory, e.name);
        switch (e.kind) {
            case EntryKind::Directory:
                below.push_back(path);
                break;
            case EntryKind::Regular:
                if (has_suffix(path) == (opt.mode != Mode::Pack && opt.mode != Mode::Benchmark)) {
                    status |= each(path.c_str());
                }
                break;
            case EntryKind::Link:
                if (!opt.quiet) {
                    std::fprintf(stderr, "lzpt: '%s' is a symbolic link: skipped\n", path.c_str());
                }
                break;
            case EntryKind::Other:
                if (!opt.quiet) {
                    std::fprintf(stderr, "lzpt: '%s' is not a regular file: skipped\n", path.c_str());
                }
                break;
        }
    }
    pending.insert(pending.end(), below.rbegin(), below.rend());
    return status;
}

// -r below a directory: every regular file (packing: but containers; else
// containers only), a directory at a time in name order, each listed before
// any of its files is worked on (so that the outputs made there are not
// taken as inputs). Symbolic links are not followed; they and special files
// are named and skipped, which fails nothing.
int walk(const Options& opt, const std::string& top, const EachInput& each) {
    int status = 0;
    // The directories still to walk, the next one last.
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        const std::string directory = pending.back();
        pending.pop_back();
        status |= walk_one(opt, directory, each, pending);
    }
    return status;
}

// Each input of the command line (its wildcards expanded where the shell
// leaves that to the program); with -r, a directory stands for the files
// below it.
int each_input(const Options& opt, const EachInput& each) {
    int status = 0;
    for (const std::string& name : expand_wildcards(opt.files)) {
        std::vector<DirectoryEntry> unused;
        const bool directory = opt.recursive && name != "-" && list_directory(name, unused);
        // Anything but a directory that cannot be listed (a file, or nothing)
        // is said when opened.
        if (!directory && opt.recursive && name != "-" && errno != ENOTDIR && errno != ENOENT) {
            report_errno("open", name);
            status = 1;
            continue;
        }
        status |= directory ? walk(opt, name, each) : each(name.c_str());
    }
    return status;
}

int run(int argc, char** argv) {
    Options opt;
    switch (parse_options(argc, argv, opt)) {
        case Action::Help:
            return print(HELP_TEXT);
        case Action::Version:
            return print("lzpt " LZPT_VERSION "\n");
        case Action::UsageError:
            return 1;
        case Action::Run:
            break;
    }
    if (opt.files.empty()) {
        if (is_terminal(stdin)) {
            return usage(opt.mode == Mode::Pack || opt.mode == Mode::Benchmark
                             ? "no input file (standard input is a terminal)"
                             : "no container given (standard input is a terminal)");
        }
        opt.files.push_back("-");
    }
    const auto stdin_uses = std::count_if(opt.files.begin(), opt.files.end(),
                                          [](const char* f) { return std::strcmp(f, "-") == 0; });
    if (stdin_uses > 1) {
        return usage("standard input named more than once");
    }
    // 0 (no -T, or -T0): the library's default, for packing and restoring.
    const int threads = opt.threads;
    const bool progress = !opt.quiet;

    int status = 0;
    if (opt.mode == Mode::Pack) {
        PackContext ctx;
        pack_context_init(ctx, opt.level, threads);
        ctx.progress = progress;
        ctx.verbose = opt.verbose;
        return each_input(opt, [&](const char* f) { return pack_one(opt, ctx, f); });
    }
    if (opt.mode == Mode::Benchmark) {
        BenchmarkContext ctx;
        ctx.first_level = opt.level;
        ctx.last_level = opt.last_level;
        ctx.threads = threads;
        ctx.seconds = opt.seconds;
        return each_input(opt, [&](const char* f) { return benchmark_one(ctx, f); });
    }
    RestoreContext ctx;
    ctx.threads = threads;
    ctx.progress = progress && opt.mode != Mode::List;
    ctx.verbose = opt.verbose;
    ctx.quiet = opt.quiet;
    ctx.salvage = opt.salvage;
    ctx.robot = opt.robot;
    std::size_t inputs = 0;
    status = each_input(opt, [&](const char* f) {
        ++inputs;
        return restore_one(opt, ctx, f);
    });
    if (opt.mode == Mode::List && (inputs > 1 || opt.robot) && !list_totals(ctx)) {
        status = 1;
    }
    return status;
}

}  // namespace

}  // namespace lzpt

using namespace lzpt;

int main(int argc, char** argv) {
    // This comes before any file is opened, so that no file can land on a standard descriptor that
    // was closed at start.
    open_standard_descriptors();
    guard_install();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Unwinding has already destroyed the Output in pack_one or restore_one and so closed its
        // file, which guard_remove requires.
        guard_remove();
        std::fputs("lzpt: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        // Not expected (a thread primitive failing): still no partial output.
        guard_remove();
        std::fprintf(stderr, "lzpt: %s\n", e.what());
        return 1;
    }
}
