#include "stream.h"

#include <cstdint>

namespace lzpt {

int stream_fd(std::FILE* stream) { return _fileno(stream); }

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
