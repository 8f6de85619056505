#include "files.h"

#include "file_identity.h"
#include "output_guard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
    // _isatty holds for every character device, the null device included;
    // only a console answers GetConsoleMode.
    DWORD mode = 0;
    return _isatty(_fileno(stream)) != 0 &&
           GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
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
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
        struct _stat64 st {};
        in.regular = _fstat64(_fileno(stdin), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
        in.size = in.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
#else
        in.regular = fstat(STDIN_FILENO, &in.st) == 0 && S_ISREG(in.st.st_mode);
        in.size = in.regular ? static_cast<std::uint64_t>(in.st.st_size) : 0;
#endif
        return true;
    }
    in.name = path;
#ifdef _WIN32
    struct _stat64 st {};
    if (_stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        std::fprintf(stderr, "lzpt: '%s' is a directory\n", path);
        return false;
    }
    in.file.reset(std::fopen(path, "rb"));
    if (!in.file) {
        report_errno("open", in.name);
        return false;
    }
    if (_fstat64(_fileno(in.file.get()), &st) == 0) {
        in.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
        in.size = static_cast<std::uint64_t>(st.st_size);
        in.mtime = st.st_mtime;
    }
#else
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        report_errno("open", in.name);
        return false;
    }
    if (fstat(fd, &in.st) != 0) {
        report_errno("open", in.name);
        close(fd);
        return false;
    }
    if (S_ISDIR(in.st.st_mode)) {
        std::fprintf(stderr, "lzpt: '%s' is a directory\n", path);
        close(fd);
        return false;
    }
    in.file.reset(fdopen(fd, "rb"));
    if (!in.file) {
        const int e = errno;
        close(fd);
        errno = e;
        report_errno("open", in.name);
        return false;
    }
    in.regular = S_ISREG(in.st.st_mode);
    in.size = in.regular ? static_cast<std::uint64_t>(in.st.st_size) : 0;
#endif
    in.stream = in.file.get();
    return true;
}

bool read_input(Input& in, std::uint8_t* dst, std::size_t size, std::size_t& got) {
    got = 0;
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

#ifndef _WIN32
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A symbolic link is written through only when it leads to a device, a FIFO
// or a socket, or to this process's own standard output or error (as
// /dev/stdout does, whatever the shell redirected it to).
bool link_written_through(const char* path) {
    struct stat target {};
    if (stat(path, &target) != 0) {
        return false;  // dangling
    }
    if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)) {
        return true;
    }
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (!standard_descriptor_was_closed(fd) && fstat(fd, &st) == 0 && same_file(st, target)) {
            return true;
        }
    }
    return false;
}
#endif

// Anything at the path, a dangling symbolic link included. `removable`: a
// regular file, or a symbolic link that is replaced rather than written
// through (its target is never touched).
bool path_exists(const char* path, bool& is_directory, bool& removable) {
#ifdef _WIN32
    struct _stat64 st {};
    if (_stat64(path, &st) != 0) {
        return false;
    }
    is_directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    removable = (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    if (lstat(path, &st) != 0) {
        return false;
    }
    is_directory = S_ISDIR(st.st_mode);
    removable = S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && !link_written_through(path));
#endif
    return true;
}

// True when the regular file open on standard output is the input: writing
// would overwrite what is still to be read.
bool stdout_is_input(const Input& in) {
#ifdef _WIN32
    return in.regular && same_open_file(stdout, in.stream);
#else
    struct stat out {};
    return in.regular && fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && same_file(out, in.st);
#endif
}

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
    if (path_exists(p, is_directory, removable)) {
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
            if (std::remove(p) != 0) {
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

#ifdef _WIN32
    const int mode = _S_IREAD | _S_IWRITE;
    const int flags = _O_WRONLY | _O_BINARY | (create ? _O_CREAT | _O_EXCL : 0);
#else
    const mode_t mode = in.regular && !in.is_stdin ? (in.st.st_mode & 0777) : 0666;
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : O_TRUNC);
#endif
    char* const guarded_copy = create ? guard_copy_path(p) : nullptr;
    guard_hold();
#ifdef _WIN32
    const int fd = _open(p, flags, mode);
#else
    const int fd = open(p, flags, mode);
#endif
    if (fd < 0) {
        guard_resume();
        std::free(guarded_copy);
        report_errno("create", out.path);
        return false;
    }
#ifdef _WIN32
    std::FILE* f = _fdopen(fd, "wb");
#else
    std::FILE* f = fdopen(fd, "wb");
#endif
    if (f == nullptr) {
        const int e = errno;
#ifdef _WIN32
        _close(fd);
        if (create) {
            _unlink(p);
        }
#else
        close(fd);
        if (create) {
            unlink(p);
        }
#endif
        guard_resume();
        std::free(guarded_copy);
        errno = e;
        report_errno("create", out.path);
        return false;
    }
    out.file.reset(f);
    out.stream = f;
    out.guarded = create;
    out.seekable = is_regular_file(f);
#ifndef _WIN32
    // A hole needs no zeros written; on Windows a seek past the end would
    // write them all the same.
    out.sparse = out.guarded && out.seekable;
#endif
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
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    out.seekable = false;
#else
    // Seeking back to the header is sound only for a container at the start
    // of a regular file that is not appended to.
    struct stat st {};
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    out.seekable = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
                   lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0;
    // Skipping over bytes that are there (1<> file) would keep them.
    out.sparse = out.seekable && st.st_size == 0;
#endif
    return true;
}

bool skip_output(Output& out, std::uint64_t size) {
#ifdef _WIN32
    const int failed = _fseeki64(out.stream, static_cast<long long>(size), SEEK_CUR);
#else
    const int failed = fseeko(out.stream, static_cast<off_t>(size), SEEK_CUR);
#endif
    if (failed != 0) {
        report_errno("write", out.path);
        return false;
    }
    return true;
}

bool set_output_size(Output& out, std::uint64_t size) {
    if (std::fflush(out.stream) != 0) {
        report_errno("write", out.path);
        return false;
    }
#ifdef _WIN32
    errno = _chsize_s(_fileno(out.stream), static_cast<long long>(size));
    const bool failed = errno != 0;
#else
    const bool failed = ftruncate(fileno(out.stream), static_cast<off_t>(size)) != 0;
#endif
    if (failed) {
        report_errno("write", out.path);
        return false;
    }
    return true;
}

namespace {

// The input's permission bits, times and (as root) owner.
void copy_metadata(std::FILE* f, const Input& in) {
#ifdef _WIN32
    struct _utimbuf times {};
    times.actime = static_cast<time_t>(in.mtime);
    times.modtime = static_cast<time_t>(in.mtime);
    _futime(_fileno(f), &times);
#else
    const int fd = fileno(f);
    if (geteuid() == 0) {
        if (fchown(fd, in.st.st_uid, in.st.st_gid) != 0) {
            // The runner stays the owner; the permission bits follow anyway.
        }
    }
    static_cast<void>(fchmod(fd, in.st.st_mode & 0777));
    const struct timespec times[2] = {in.st.st_atim, in.st.st_mtim};
    static_cast<void>(futimens(fd, times));
#endif
}

}  // namespace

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
        copy_metadata(out.stream, in);
    }
    std::FILE* const f = out.file.release();
    out.stream = nullptr;
    if (std::fclose(f) != 0) {
        report_errno("write", out.path);
        abandon_output(out);
        return false;
    }
#ifdef _WIN32
    // Windows sets the modification time again on close.
    if (out.guarded && in.regular && !in.is_stdin) {
        struct _utimbuf times {};
        times.actime = static_cast<time_t>(in.mtime);
        times.modtime = static_cast<time_t>(in.mtime);
        _utime(out.path.c_str(), &times);
    }
#endif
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
