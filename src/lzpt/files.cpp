#include "files.h"

#include "file_identity.h"
#include "output_guard.h"
#include "positional_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lzpt {

void FileCloser::operator()(std::FILE* f) const {
    if (f != nullptr && f != stdin && f != stdout && f != stderr) {
        std::fclose(f);
    }
}

void report_errno(const char* what, const std::string& name) {
    const int e = errno;
    if (e == ENOMEM) {
        throw std::bad_alloc();
    }
    std::fprintf(stderr, "lzpt: cannot %s '%s': %s\n", what, name.c_str(), e != 0 ? std::strerror(e) : "unknown error");
}

bool open_input(const char* path, Input& in) {
    if (std::strcmp(path, "-") == 0) {
        in.name = "(stdin)";
        in.stream = stdin;
        in.is_stdin = true;
        // Closed at start: the null device stands there, and would read as
        // an empty input.
        if (standard_descriptor_was_closed(0)) {
            errno = EBADF;
            report_errno("read", in.name);
            return false;
        }
        set_binary_mode(stdin);
        in.regular = stat_stream(stdin, in.status) && in.status.regular;
        in.size = in.regular ? in.status.size : 0;
        return true;
    }
    in.name = path;
    std::FILE* f = nullptr;
    switch (open_input_file(path, &f, in.status)) {
        case OpenInput::Failed:
            report_errno("open", in.name);
            return false;
        case OpenInput::Directory:
            std::fprintf(stderr, "lzpt: '%s' is a directory\n", path);
            return false;
        case OpenInput::Opened:
            break;
    }
    in.file.reset(f);
    in.regular = in.status.regular;
    in.size = in.regular ? in.status.size : 0;
    in.stream = in.file.get();
    return true;
}

bool read_input(Input& in, std::uint8_t* dst, std::size_t size, std::size_t& got) {
    got = std::min(size, in.ahead.size());
    std::copy_n(in.ahead.begin(), got, dst);
    in.ahead.erase(in.ahead.begin(), in.ahead.begin() + static_cast<std::ptrdiff_t>(got));
    while (got < size) {
        const std::size_t n = std::fread(dst + got, 1, size - got, in.stream);
        got += n;
        if (n == 0) {
            if (std::ferror(in.stream) != 0) {
                report_errno("read", in.name);
                return false;
            }
            break;
        }
    }
    return true;
}

namespace {

// True when the regular file open on standard output is the input: writing
// would overwrite what is still to be read.
bool stdout_is_input(const Input& in) { return in.regular && same_open_file(stdout, in.stream); }

}  // namespace

bool open_output(const std::string& path, const Input& in, bool force, Output& out) {
    out.path = path;
    const char* const p = out.path.c_str();
    // Opening the input for writing would truncate it before it is read; a
    // file on standard input counts as much as one named.
    const bool by_identity = !in.is_stdin || in.regular;
    if (by_identity && names_input_file(in.name.c_str(), in.stream, p)) {
        std::fprintf(stderr, "lzpt: '%s' is the input file itself\n", p);
        return false;
    }
    bool is_directory = false;
    bool removable = false;
    bool create = true;
    if (inspect_output_path(p, is_directory, removable)) {
        if (is_directory) {
            std::fprintf(stderr, "lzpt: '%s' is a directory\n", p);
            return false;
        }
        if (!force) {
            std::fprintf(stderr, "lzpt: '%s' already exists (-f overwrites it)\n", p);
            return false;
        }
        if (removable) {
            // A new file replaces it (a link itself, not its target),
            // created with the input's permissions.
            if (!remove_file(p)) {
                report_errno("remove", out.path);
                return false;
            }
        } else {
            // A device, a pipe, or a link to one or to a standard stream:
            // written through, never removed (a link such as /dev/stdout
            // serves the whole system).
            create = false;
        }
    }

    const std::uint32_t permissions = in.regular && !in.is_stdin ? in.status.permissions : 0666;
    char* const guarded_copy = create ? guard_copy_path(p) : nullptr;
    guard_hold();
    std::FILE* const f = open_output_file(p, create, permissions);
    if (f == nullptr) {
        const int e = errno;
        guard_resume();
        std::free(guarded_copy);
        errno = e;
        report_errno("create", out.path);
        return false;
    }
    out.file.reset(f);
    out.stream = f;
    out.guarded = create;
    out.seekable = is_regular(stream_fd(f), nullptr);
    // A hole needs no zeros written.
    out.sparse = out.guarded && out.seekable && skipped_bytes_become_holes();
    if (out.guarded) {
        guard_arm(guarded_copy, f);
    }
    guard_resume();
    return true;
}

bool open_stdout(const Input& in, bool packed, bool force, Output& out) {
    out.path = "(stdout)";
    out.is_stdout = true;
    out.stream = stdout;
    // Closed at start: the null device stands there, and would swallow it all.
    if (standard_descriptor_was_closed(1)) {
        errno = EBADF;
        report_errno("write", out.path);
        return false;
    }
    if (stdout_is_input(in)) {
        std::fprintf(stderr, "lzpt: '%s' is the input file itself\n", out.path.c_str());
        return false;
    }
    if (packed && !force && is_terminal(stdout)) {
        std::fputs("lzpt: packed data not written to a terminal (-f forces it)\n", stderr);
        return false;
    }
    set_binary_mode(stdout);
    // Seeking back to the header is sound only for a container at the start
    // of a regular file that is not appended to.
    std::uint64_t size = 0;
    out.seekable = stdout_is_file_at_start(size);
    // Skipping over bytes that are there (1<> file) would keep them.
    out.sparse = out.seekable && size == 0 && skipped_bytes_become_holes();
    return true;
}

bool descriptor_output(Output& out, bool holes, lzpt_output& output) {
    errno = 0;
    if (std::fflush(out.stream) != 0) {
        report_errno("write", out.path);
        return false;
    }
    // From this thread alone: a write to a pipe closed at its other end
    // raises SIGPIPE here, as lzpt's every write does.
    const unsigned flags = holes && out.sparse ? LZPT_OUTPUT_HOLES : 0U;
    if (lzpt_output_to_fd_ex(stream_fd(out.stream), flags, &output) != LZPT_STATUS_OK) {
        errno = EBADF;
        report_errno("write", out.path);
        return false;
    }
    return true;
}

namespace {

int discard(void* /*context*/, const std::uint8_t* /*data*/, std::size_t /*size*/) { return 0; }

}  // namespace

bool restore_output(Output* out, lzpt_output& output) {
    if (out != nullptr) {
        return descriptor_output(*out, true, output);
    }
    output = lzpt_output{};
    output.size = sizeof output;
    output.write = discard;
    return true;
}

bool finish_output(Output& out, const Input& in) {
    if (out.is_stdout) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            report_errno("write", out.path);
            return false;
        }
        return true;
    }
    if (std::fflush(out.stream) != 0) {
        report_errno("write", out.path);
        abandon_output(out);
        return false;
    }
    if (out.guarded && in.regular && !in.is_stdin) {
        copy_file_metadata(out.stream, in.status);
    }
    std::FILE* const f = out.file.release();
    out.stream = nullptr;
    if (std::fclose(f) != 0) {
        report_errno("write", out.path);
        abandon_output(out);
        return false;
    }
    if (out.guarded && in.regular && !in.is_stdin) {
        keep_times_after_close(out.path.c_str(), in.status);
    }
    if (out.guarded) {
        guard_disarm();
        out.guarded = false;
    }
    return true;
}

void abandon_output(Output& out) {
    out.file.reset();
    out.stream = nullptr;
    if (out.guarded) {
        guard_remove();
        out.guarded = false;
    }
}

}  // namespace lzpt
