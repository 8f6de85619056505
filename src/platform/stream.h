// Standard file streams as the system holds them: the descriptor under a
// stream, and 64-bit positioning on it (container positions run up to
// 2^32 - 1, beyond what a 32-bit `long` offset reaches on every platform).
// One implementation per system (stream_posix.cpp, stream_windows.cpp).
#ifndef LZPT_STREAM_H
#define LZPT_STREAM_H

#include <cstdint>
#include <cstdio>

namespace lzpt {

// The descriptor a stream is open on (on Windows a C runtime descriptor).
int stream_fd(std::FILE* stream);

// Whether a read of descriptor `fd` would return at once (bytes waiting,
// or the end): false when it would wait, or when that cannot be told.
bool input_waiting(int fd);

// Lets the pipe open on `fd` hold up to 1 MiB, where the system allows it;
// anything else is left as it is.
void grow_pipe(int fd);

// Moves `stream` to `position` bytes from the start. False on failure.
bool seek_stream(std::FILE* stream, std::uint64_t position);

// Stores the stream's position in `*position`. Returns 0 on success.
int tell_stream_64(std::FILE* stream, std::uint64_t* position);

// The size of the file open on `stream`, as seeking the stream to its end
// tells it (the stream is left there); 0 when it cannot be told (a pipe).
std::uint64_t file_size(std::FILE* stream);

}  // namespace lzpt

#endif
