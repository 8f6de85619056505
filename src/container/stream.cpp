/*
 * Seeks and sizes streams with 64-bit offsets, whichever platform calls lie underneath, turning
 * each failure into 1.
 */
#include "stream.h"

#include <limits>

#ifdef _WIN32
using lzpt_off_t = __int64;
static int seek_to(std::FILE* f, lzpt_off_t off, int whence) { return _fseeki64(f, off, whence); }
static lzpt_off_t tell(std::FILE* f) { return _ftelli64(f); }
#else
#include <sys/types.h>
using lzpt_off_t = off_t;
static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
static int seek_to(std::FILE* f, lzpt_off_t off, int whence) { return fseeko(f, off, whence); }
static lzpt_off_t tell(std::FILE* f) { return ftello(f); }
#endif

int lzpt_seek(std::FILE* stream, std::uint64_t position) {
    // A larger value would not fit the signed offset type and could reach the seek as a negative
    // position.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<lzpt_off_t>::max())) {
        return 1;
    }
    return seek_to(stream, static_cast<lzpt_off_t>(position), SEEK_SET) == 0 ? 0 : 1;
}

int lzpt_stream_size(std::FILE* stream, std::uint64_t* size) {
    if (seek_to(stream, 0, SEEK_END) != 0) {
        return 1;
    }
    // The stream stays at its end, so a caller must seek before reading.
    const lzpt_off_t end = tell(stream);
    if (end < 0) {
        return 1;
    }
    *size = static_cast<std::uint64_t>(end);
    return 0;
}
