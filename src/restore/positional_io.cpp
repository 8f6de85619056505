#include "positional_io.h"

#include <algorithm>

#ifdef _WIN32

#include <io.h>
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

#else

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

std::uint64_t read_at(std::FILE* file, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    const int fd = fileno(file);
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t from = position + done;
        if (from > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            break;
        }
        // One call reads at most about 2 GiB on Linux; the loop takes the rest.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30));
        const ssize_t got = pread(fd, dst + done, want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the end of the file, or a read error
        }
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

std::uint64_t file_size(std::FILE* file) {
    const off_t end = lseek(fileno(file), 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

#endif
