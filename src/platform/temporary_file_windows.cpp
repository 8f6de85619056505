#include "temporary_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace lzpt {

// The C library's tmpfile() makes its file in the root of the current drive,
// which a user without administrator rights may not write to. This one goes
// to the user's temporary directory (TMP, TEMP, ...: GetTempPathW), is open
// to this process alone and is deleted by the system when closed, also when
// the process ends without closing it.
std::FILE* open_temporary_file() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    wchar_t name[MAX_PATH];
    // Makes an empty file of a name that did not exist, so that no other
    // program's file is taken.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(dir, L"lzp", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        errno = EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "w+b");
    if (f == nullptr) {
        const int e = errno;
        _close(fd);
        errno = e;
    }
    return f;
}

}  // namespace lzpt
