/*
 * Positions streams through fseeko and ftello with a 64-bit off_t, and asks the descriptor beneath
 * them about waiting input or a larger pipe.
 */
#include "stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>

#include <limits>

namespace lzpt {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

int stream_fd(std::FILE* stream) { return fileno(stream); }

void grow_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // refused for a file, or above the system's limit
#else
    (void)fd;
#endif
}

bool input_waiting(int fd) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    // A zero timeout returns at once. A hang-up is reported even though only POLLIN is asked for,
    // so a pipe closed by its writer counts as ready.
    return poll(&p, 1, 0) > 0;
}

bool seek_stream(std::FILE* stream, std::uint64_t position) {
    // Checked before the cast, which would turn a larger position negative.
    return position <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

int tell_stream_64(std::FILE* stream, std::uint64_t* position) {
    const off_t at = ftello(stream);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<std::uint64_t>(at);
    return 0;
}

std::uint64_t file_size(std::FILE* stream) {
    if (fseeko(stream, 0, SEEK_END) != 0) {
        return 0;
    }
    const off_t end = ftello(stream);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

}  // namespace lzpt
