#include "stream.h"

#include <cstdint>

#include <io.h>
#include <windows.h>

namespace lzpt {

int stream_fd(std::FILE* stream) { return _fileno(stream); }

void grow_pipe(int /*fd*/) {}  // a pipe's size is set where it is made

bool input_waiting(int fd) {
    // A pipe tells the bytes it holds; anything else may wait.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD held = 0;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) {
        return false;
    }
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &held, nullptr) == 0) {
        return GetLastError() == ERROR_BROKEN_PIPE;  // the writer is gone: a read ends at once
    }
    return held > 0;
}

bool seek_stream(std::FILE* stream, std::uint64_t position) {
    return position <= static_cast<std::uint64_t>(INT64_MAX) &&
           _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

int tell_stream_64(std::FILE* stream, std::uint64_t* position) {
    const __int64 at = _ftelli64(stream);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<std::uint64_t>(at);
    return 0;
}

std::uint64_t file_size(std::FILE* stream) {
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return 0;
    }
    const __int64 end = _ftelli64(stream);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

}  // namespace lzpt
