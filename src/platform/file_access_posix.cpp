/*
 * Carries out the calls on named files and streams with POSIX descriptors. An input or output is
 * opened with open(), which allows flags and permission bits that fopen has no way to pass, and is
 * then wrapped by fdopen; from there the stream owns the descriptor, and later calls reach it
 * through fileno. With `create`, opening fails while anything stands at the path, so a replaceable
 * file must be gone first. Judging a symbolic link also relies on the record of standard
 * descriptors closed at start, kept by file_identity.
 */
#include "file_access.h"

#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace lzpt {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace {

void fill_status(const struct stat& st, FileStatus& status) {
    status.regular = S_ISREG(st.st_mode);
    status.directory = S_ISDIR(st.st_mode);
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.identified = true;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
    status.owner = static_cast<std::uint32_t>(st.st_uid);
    status.group = static_cast<std::uint32_t>(st.st_gid);
    status.accessed = {static_cast<std::int64_t>(st.st_atim.tv_sec), static_cast<std::int64_t>(st.st_atim.tv_nsec)};
    status.modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// stat follows the whole chain of links, so `target` is what a write through `path` would reach. A
// regular file there is not enough for true: it must also be this process's own output or error.
bool link_written_through(const char* path) {
    struct stat target {};
    if (stat(path, &target) != 0) {
        return false;  // dangling
    }
    if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)) {
        return true;
    }
    // A descriptor that was closed at start now holds the null device put there in its place, so
    // it does not count as an output the user chose.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (!standard_descriptor_was_closed(fd) && fstat(fd, &st) == 0 && same_file(st, target)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool skipped_bytes_become_holes() { return true; }

bool stat_stream(std::FILE* stream, FileStatus& status) {
    struct stat st {};
    if (fstat(fileno(stream), &st) != 0) {
        return false;
    }
    fill_status(st, status);
    return true;
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void set_binary_mode(std::FILE* /*stream*/) {}

OpenInput open_input_file(const char* path, std::FILE** stream, FileStatus& status) {
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return OpenInput::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, so the reason for the failure is kept across it.
        const int e = errno;
        close(fd);
        errno = e;
        return OpenInput::Failed;
    }
    // open with O_RDONLY succeeds on a directory, so it has to be told apart here, from the
    // descriptor already open rather than by a second look at the path.
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return OpenInput::Directory;
    }
    std::FILE* const f = fdopen(fd, "rb");
    if (f == nullptr) {
        const int e = errno;
        close(fd);
        errno = e;
        return OpenInput::Failed;
    }
    // The caller's status and stream are written only once nothing can fail any more.
    fill_status(st, status);
    *stream = f;
    return OpenInput::Opened;
}

bool inspect_output_path(const char* path, bool& is_directory, bool& replaceable) {
    struct stat st {};
    // lstat looks at the link itself, which is why a dangling link still counts as something
    // standing there.
    if (lstat(path, &st) != 0) {
        return false;
    }
    is_directory = S_ISDIR(st.st_mode);
    replaceable = S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && !link_written_through(path));
    return true;
}

std::FILE* open_output_file(const char* path, bool create, std::uint32_t permissions) {
    // O_EXCL together with O_CREAT refuses any existing name, even a dangling link, so the file
    // opened is a new one. The umask may take further bits from `permissions`.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : O_TRUNC);
    const int fd = open(path, flags, static_cast<mode_t>(permissions & 0777));
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* const f = fdopen(fd, "wb");
    if (f == nullptr) {
        const int e = errno;
        close(fd);
        // Only a file this call created is removed; one that was written through stays.
        if (create) {
            unlink(path);
        }
        errno = e;
    }
    return f;
}

std::FILE* open_stream(const char* path, const char* mode) { return std::fopen(path, mode); }

bool remove_file(const char* path) { return std::remove(path) == 0; }

bool stdout_is_file_at_start(std::uint64_t& size) {
    struct stat st {};
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    // O_APPEND rules a file out because each write would go to its end, whatever position was
    // sought. The lseek by 0 moves nothing and fails on a pipe.
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND) != 0 ||
        lseek(STDOUT_FILENO, 0, SEEK_CUR) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool skip_stream(std::FILE* stream, std::uint64_t count) {
    // off_t is signed: a larger count would turn negative in the cast and seek backwards.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EOVERFLOW;
        return false;
    }
    // The seek alone does not lengthen the file; a hole past the end appears only once something
    // is written after it.
    return fseeko(stream, static_cast<off_t>(count), SEEK_CUR) == 0;
}

void copy_file_metadata(std::FILE* stream, const FileStatus& from) {
    const int fd = fileno(stream);
    if (geteuid() == 0) {
        if (fchown(fd, static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) != 0) {
            // The runner stays the owner; the permission bits follow anyway.
        }
    }
    static_cast<void>(fchmod(fd, static_cast<mode_t>(from.permissions & 0777)));
    struct timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(from.accessed.seconds);
    times[0].tv_nsec = static_cast<long>(from.accessed.nanoseconds);
    times[1].tv_sec = static_cast<time_t>(from.modified.seconds);
    times[1].tv_nsec = static_cast<long>(from.modified.nanoseconds);
    // This acts on the descriptor and does not flush the stream: bytes still buffered and written
    // later would set the modification time anew.
    static_cast<void>(futimens(fd, times));
}

void keep_times_after_close(const char* /*path*/, const FileStatus& /*from*/) {}

}  // namespace lzpt
