#include "positional_io.h"

#include <algorithm>
#include <cerrno>

#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::uint64_t read_at(std::FILE* file, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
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

std::uint64_t file_size(std::FILE* file) {
    const __int64 end = _lseeki64(_fileno(file), 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool write_at(std::FILE* file, std::uint64_t position, const std::uint8_t* data, std::uint64_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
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

bool resize_open_file(std::FILE* file, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    const errno_t failed = _chsize_s(_fileno(file), static_cast<__int64>(size));
    if (failed != 0) {
        errno = failed;
    }
    return failed == 0;
}

bool seek_stream(std::FILE* file, std::uint64_t position) {
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
}
