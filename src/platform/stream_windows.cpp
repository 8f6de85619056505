#include "stream.h"

#include <cstdint>

int lzpt_seek(std::FILE* stream, std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) {
        return 1;
    }
    return _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0 ? 0 : 1;
}

int lzpt_tell(std::FILE* stream, std::uint64_t* position) {
    const __int64 at = _ftelli64(stream);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<std::uint64_t>(at);
    return 0;
}

int lzpt_stream_size(std::FILE* stream, std::uint64_t* size) {
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return 1;
    }
    const __int64 end = _ftelli64(stream);
    if (end < 0) {
        return 1;
    }
    *size = static_cast<std::uint64_t>(end);
    return 0;
}
