#include "file_access.h"

#include "wide_path_windows.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace lzpt {

namespace {

void fill_status(const struct _stat64& st, FileStatus& status) {
    status.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    status.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
    status.accessed = {static_cast<std::int64_t>(st.st_atime), 0};
    status.modified = {static_cast<std::int64_t>(st.st_mtime), 0};
}

// Both times of the copy are set to the original's modification time.
struct _utimbuf times_of(const FileStatus& from) {
    struct _utimbuf times {};
    times.actime = static_cast<time_t>(from.modified.seconds);
    times.modtime = static_cast<time_t>(from.modified.seconds);
    return times;
}

}  // namespace

// A seek past the end of a file makes Windows write the zeros all the same.
bool skipped_bytes_become_holes() { return false; }

bool stat_stream(std::FILE* stream, FileStatus& status) {
    struct _stat64 st {};
    if (_fstat64(_fileno(stream), &st) != 0) {
        return false;
    }
    fill_status(st, status);
    return true;
}

// _isatty holds for every character device, the null device included; only a
// console answers GetConsoleMode.
bool is_terminal(std::FILE* stream) {
    DWORD mode = 0;
    return _isatty(_fileno(stream)) != 0 &&
           GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

void set_binary_mode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

// A directory cannot be opened as a stream there: it is told first.
OpenInput open_input_file(const char* path, std::FILE** stream, FileStatus& status) {
    const std::wstring name = wide_path(path);
    struct _stat64 st {};
    if (_wstat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        return OpenInput::Directory;
    }
    std::FILE* const f = _wfopen(name.c_str(), L"rb");
    if (f == nullptr) {
        return OpenInput::Failed;
    }
    if (_fstat64(_fileno(f), &st) == 0) {
        fill_status(st, status);
    }
    *stream = f;
    return OpenInput::Opened;
}

// Links are followed: what they lead to counts.
bool inspect_output_path(const char* path, bool& is_directory, bool& replaceable) {
    struct _stat64 st {};
    if (_wstat64(wide_path(path).c_str(), &st) != 0) {
        return false;
    }
    is_directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    replaceable = (st.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}

// Permissions beyond read-only or not do not exist there: the file is made
// readable and writable.
std::FILE* open_output_file(const char* path, bool create, std::uint32_t /*permissions*/) {
    const std::wstring name = wide_path(path);
    const int flags = _O_WRONLY | _O_BINARY | (create ? _O_CREAT | _O_EXCL : 0);
    const int fd = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* const f = _fdopen(fd, "wb");
    if (f == nullptr) {
        const int e = errno;
        _close(fd);
        if (create) {
            _wunlink(name.c_str());
        }
        errno = e;
    }
    return f;
}

std::FILE* open_stream(const char* path, const char* mode) {
    const std::wstring wide_mode(mode, mode + std::strlen(mode));  // ASCII
    return _wfopen(wide_path(path).c_str(), wide_mode.c_str());
}

bool remove_file(const char* path) { return _wremove(wide_path(path).c_str()) == 0; }

// Standard output is never sought back on.
bool stdout_is_file_at_start(std::uint64_t& /*size*/) { return false; }

bool skip_stream(std::FILE* stream, std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EOVERFLOW;
        return false;
    }
    return _fseeki64(stream, static_cast<__int64>(count), SEEK_CUR) == 0;
}

void copy_file_metadata(std::FILE* stream, const FileStatus& from) {
    struct _utimbuf times = times_of(from);
    _futime(_fileno(stream), &times);
}

void keep_times_after_close(const char* path, const FileStatus& from) {
    struct _utimbuf times = times_of(from);
    _wutime(wide_path(path).c_str(), &times);
}

}  // namespace lzpt
