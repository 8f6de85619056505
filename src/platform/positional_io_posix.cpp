/*
 * Reads, writes and resizes through descriptors, hiding interrupted calls from the caller. The
 * positional forms loop over pread and pwrite until the whole range is done, and leave the
 * descriptor's position alone. read_fd and write_fd make one transfer at that position and may
 * return fewer bytes than asked, so their callers have to loop.
 */
#include "positional_io.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace lzpt {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

std::uint64_t read_at_fd(int fd, std::uint64_t position, std::uint8_t* dst, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t from = position + done;
        // Checked on every round, since `from` grows: an offset past off_t's maximum would become
        // negative in the cast.
        if (from > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            break;
        }
        // One call reads at most about 2 GiB on Linux; the loop takes the rest.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30));
        const ssize_t got = pread(fd, dst + done, want, static_cast<off_t>(from));
        // Nothing was transferred, so `done` stands and the same range is asked for again.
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

bool write_at_fd(int fd, std::uint64_t position, const std::uint8_t* data, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t to = position + done;
        if (to > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        // At most 1 GiB goes into one call: 2.5 GiB takes at least three, of 1, 1 and 0.5 GiB. A
        // short write only moves `done` on by what was taken.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, std::uint64_t{1} << 30));
        const ssize_t put = pwrite(fd, data + done, want, static_cast<off_t>(to));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as failure too; going on after it could loop forever.
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool resize_fd(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    int result = 0;
    do {
        result = ftruncate(fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool is_regular(int fd, std::uint64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // `*size` is written only for a regular file, and stays untouched when false is returned.
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(st.st_size);
    }
    return true;
}

std::int64_t read_fd(int fd, std::uint8_t* dst, std::size_t size) {
    for (;;) {
        const ssize_t got = read(fd, dst, std::min<std::size_t>(size, std::size_t{1} << 30));
        // errno means something only after a negative result, so the count is tested first; 0, the
        // end of the input, is returned as it is.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

int open_for_reading(const char* path) {
    int fd = -1;
    do {
        // O_CLOEXEC keeps the descriptor from passing to a program this process executes.
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void close_fd(int fd) { close(fd); }

std::int64_t write_fd(int fd, const std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t put = write(fd, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (put >= 0 || errno != EINTR) {
            return put;
        }
    }
}

bool seek_fd(int fd, std::uint64_t position) {
    // The range test comes first, so lseek never sees a position that the cast made negative.
    return position <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool tell_fd(int fd, std::uint64_t* position) {
    // A move by 0 from the current place reports the position without changing it; on a pipe it
    // fails.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) {
        return false;
    }
    *position = static_cast<std::uint64_t>(at);
    return true;
}

// Linux's pwrite on a descriptor opened with O_APPEND appends, whatever the
// position asked.
bool writable_at_positions(int fd, std::uint64_t* position) {
    const int flags = fcntl(fd, F_GETFL);
    // tell_fd comes last, so `*position` is set only when the other tests have passed.
    return flags >= 0 && (flags & O_APPEND) == 0 && is_regular(fd, nullptr) && tell_fd(fd, position);
}

void set_binary_mode_fd(int /*fd*/) {}

}  // namespace lzpt
