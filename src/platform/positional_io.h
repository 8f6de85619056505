// Positional reads of the container: any thread may read any range of the
// file at any time, without a shared file position.
#ifndef LZPT_POSITIONAL_IO_H
#define LZPT_POSITIONAL_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "stream.h"

namespace lzpt {

// Reads up to `size` bytes at `position` of the file open on `file`, into
// `dst`. Returns the count that arrived: `size`, or fewer at the end of the
// file or on a read error (which the caller cannot tell apart, nor needs to).
// Safe to call from several threads at once on the same stream; the stream's
// own position and buffer are not used.
std::uint64_t read_at(std::FILE* file, std::uint64_t position, std::uint8_t* dst, std::uint64_t size);

// Writes all `size` bytes of `data` at `position` of the file open on
// `file`. False when the system took fewer (a full disk, a size limit).
// Safe from several threads at once, at different positions. The
// descriptor's position stays where it was (unless another thread writes
// at a position meanwhile: Windows moves it with each write and puts it
// back).
bool write_at(std::FILE* file, std::uint64_t position, const std::uint8_t* data, std::uint64_t size);

// Cuts or extends the file open on `file` to `size` bytes (again when a
// signal interrupts it). False when the system refuses (a file sealed
// against shrinking, an I/O error).
bool resize_open_file(std::FILE* file, std::uint64_t size);

// The same on a descriptor (on Windows a C runtime descriptor).
std::uint64_t read_at_fd(int fd, std::uint64_t position, std::uint8_t* dst, std::uint64_t size);
bool write_at_fd(int fd, std::uint64_t position, const std::uint8_t* data, std::uint64_t size);
bool resize_fd(int fd, std::uint64_t size);

// Whether `fd` is open on a regular file (not a device, FIFO or socket), and
// then, when `size` is not null, its size in `*size` (the descriptor's
// position is not moved).
bool is_regular(int fd, std::uint64_t* size);

// Reads up to `size` bytes from the descriptor's position (again when a
// signal interrupts it): the count read, 0 at the end, -1 on an error.
std::int64_t read_fd(int fd, std::uint8_t* dst, std::size_t size);

// Opens `path` for reading (binary): a descriptor, or -1 with errno set.
int open_for_reading(const char* path);
void close_fd(int fd);

// Writes up to `size` bytes at the descriptor's position (again when a signal
// interrupts it): the count written, -1 on an error.
std::int64_t write_fd(int fd, const std::uint8_t* data, std::size_t size);

// Moves the descriptor's position to `position`.
bool seek_fd(int fd, std::uint64_t position);

// The descriptor's position in `*position`; false when it has none (a pipe).
bool tell_fd(int fd, std::uint64_t* position);

// Whether writes at positions of `fd` land where they are asked, as the
// writes in order would have put them: a regular file that is not appended
// to (on Windows, whose C runtime keeps its append flag to itself, also one
// whose position is its end, and a handle that may write anywhere). Then
// `*position` is the descriptor's position.
bool writable_at_positions(int fd, std::uint64_t* position);

// Makes the descriptor carry bytes unchanged: Windows' C runtime descriptors
// translate line ends in text mode (the standard streams' mode unless told
// otherwise); elsewhere nothing to do.
void set_binary_mode_fd(int fd);

}  // namespace lzpt

#endif
