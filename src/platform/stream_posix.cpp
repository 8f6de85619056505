#include "stream.h"

#include <sys/types.h>

#include <limits>

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

int lzpt_seek(std::FILE* stream, std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return 1;
    }
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : 1;
}

int lzpt_tell(std::FILE* stream, std::uint64_t* position) {
    const off_t at = ftello(stream);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<std::uint64_t>(at);
    return 0;
}

int lzpt_stream_size(std::FILE* stream, std::uint64_t* size) {
    if (fseeko(stream, 0, SEEK_END) != 0) {
        return 1;
    }
    const off_t end = ftello(stream);
    if (end < 0) {
        return 1;
    }
    *size = static_cast<std::uint64_t>(end);
    return 0;
}
