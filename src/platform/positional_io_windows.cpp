#include "positional_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::uint64_t read_at_fd(int fd, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::uint64_t done = 0;
    while (done < size) {
        // An offset in the OVERLAPPED structure reads there, whatever the
        // handle's position; one call reads at most 1 GiB here.
        OVERLAPPED at{};
        const std::uint64_t from = position + done;
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30));
        DWORD got = 0;
        if (ReadFile(handle, dst + done, want, &got, &at) == 0 || got == 0) {
            break;  // ERROR_HANDLE_EOF at the end of the file, or a read error
        }
        done += got;
    }
    return done;
}

std::uint64_t file_size_fd(int fd) {
    const __int64 end = _lseeki64(fd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool write_at_fd(int fd, std::uint64_t position, const std::uint8_t* data, std::uint64_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::uint64_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const std::uint64_t to = position + done;
        at.Offset = static_cast<DWORD>(to & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(to >> 32);
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30));
        DWORD put = 0;
        if (WriteFile(handle, data + done, want, &put, &at) == 0 || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

bool resize_fd(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    const errno_t failed = _chsize_s(fd, static_cast<__int64>(size));
    if (failed != 0) {
        errno = failed;
    }
    return failed == 0;
}

int stream_fd(std::FILE* file) { return _fileno(file); }

bool regular_file_size(int fd, std::uint64_t* size) {
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        return false;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::int64_t read_fd(int fd, std::uint8_t* dst, std::size_t size) {
    const auto want = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
    return _read(fd, dst, want);
}

int open_for_reading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }

void close_fd(int fd) { _close(fd); }

std::int64_t write_fd(int fd, const std::uint8_t* data, std::size_t size) {
    const auto want = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
    return _write(fd, data, want);
}

bool seek_fd(int fd, std::uint64_t position) { return _lseeki64(fd, static_cast<__int64>(position), SEEK_SET) >= 0; }
