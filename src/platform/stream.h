// 64-bit positioning on standard file streams, for the container reader and
// the library's restore from a file: container positions run up to
// 2^32 - 1, beyond what a 32-bit `long` offset reaches on every platform.
// One implementation per system (stream_posix.cpp, stream_windows.cpp),
// built into the decoder and so into the public library.
#ifndef LZPT_STREAM_H
#define LZPT_STREAM_H

#include <cstdint>
#include <cstdio>

// Seeks to `position` bytes from the start. Returns 0 on success.
int lzpt_seek(std::FILE* stream, std::uint64_t position);

// Stores the stream's position in `*position`. Returns 0 on success.
int lzpt_tell(std::FILE* stream, std::uint64_t* position);

// Stores the stream's size in bytes in `*size`. Returns 0 on success, 1 when the
// size cannot be told.
int lzpt_stream_size(std::FILE* stream, std::uint64_t* size);

#endif
