#include "positional_io.h"

#include "wide_path_windows.h"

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

namespace lzpt {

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
        // The offset is split into two 32-bit halves: 6 GiB, 0x180000000, gives Offset 0x80000000
        // and OffsetHigh 1.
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

bool write_at_fd(int fd, std::uint64_t position, const std::uint8_t* data, std::uint64_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // A positional write on a handle opened for synchronous writes moves
    // its position: put back for the writes in order that follow.
    LARGE_INTEGER was{};
    if (SetFilePointerEx(handle, LARGE_INTEGER{}, &was, FILE_CURRENT) == 0) {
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
            SetFilePointerEx(handle, was, nullptr, FILE_BEGIN);
            return false;
        }
        done += put;
    }
    return SetFilePointerEx(handle, was, nullptr, FILE_BEGIN) != 0;
}

bool resize_fd(int fd, std::uint64_t size) {
    // A larger size would turn negative in the cast, so it is refused with errno set by hand.
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    // _chsize_s returns its error code, which is copied to errno so that callers find it there.
    const errno_t failed = _chsize_s(fd, static_cast<__int64>(size));
    if (failed != 0) {
        errno = failed;
    }
    return failed == 0;
}

bool is_regular(int fd, std::uint64_t* size) {
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        return false;
    }
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(st.st_size);
    }
    return true;
}

std::int64_t read_fd(int fd, std::uint8_t* dst, std::size_t size) {
    // _read returns its count as an int, and 1 GiB fits in one. A larger request comes back short,
    // and the caller must ask again.
    const auto want = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
    return _read(fd, dst, want);
}

int open_for_reading(const char* path) { return _wopen(wide_path(path).c_str(), _O_RDONLY | _O_BINARY); }

void close_fd(int fd) { _close(fd); }

std::int64_t write_fd(int fd, const std::uint8_t* data, std::size_t size) {
    const auto want = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
    return _write(fd, data, want);
}

bool seek_fd(int fd, std::uint64_t position) { return _lseeki64(fd, static_cast<__int64>(position), SEEK_SET) >= 0; }

bool tell_fd(int fd, std::uint64_t* position) {
    const __int64 at = _lseeki64(fd, 0, SEEK_CUR);
    if (at < 0) {
        return false;
    }
    *position = static_cast<std::uint64_t>(at);
    return true;
}

namespace {

// Whether the handle may write anywhere: one opened for appending alone
// (FILE_APPEND_DATA without FILE_WRITE_DATA, as a shell's >> opens it) has
// every write put at the end of the file. Asked of ntdll, which every
// process has loaded; unknown counts as no.
bool writes_anywhere(HANDLE handle) {
    // PUBLIC_OBJECT_BASIC_INFORMATION of winternl.h.
    struct BasicInformation {
        ULONG attributes;
        ACCESS_MASK granted_access;
        ULONG handle_count;
        ULONG pointer_count;
        ULONG reserved[10];
    };
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return false;
    }
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryObject")));
    BasicInformation info{};
    constexpr int OBJECT_BASIC_INFORMATION = 0;
    return query != nullptr && query(handle, OBJECT_BASIC_INFORMATION, &info, sizeof info, nullptr) >= 0 &&
           (info.granted_access & FILE_WRITE_DATA) != 0;
}

}  // namespace

// The C runtime's _O_APPEND moves to the end before each write, and cannot
// be asked about: a descriptor at the end of its file writes there either way.
bool writable_at_positions(int fd, std::uint64_t* position) {
    std::uint64_t size = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && is_regular(fd, &size) && tell_fd(fd, position) && *position == size &&
           writes_anywhere(handle);
}

void set_binary_mode_fd(int fd) { _setmode(fd, _O_BINARY); }

}  // namespace lzpt
