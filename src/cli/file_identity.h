// What the driver must know about files beyond the standard streams: whether
// the output path names the input file, and whether an opened output is a
// regular file (only those are removed after a failure).
#ifndef LZPT_FILE_IDENTITY_H
#define LZPT_FILE_IDENTITY_H

#include <cstdio>

// True when `output_path` names the same file as the open stream `input`
// (same path, hard link, symbolic link). `input_path` is the path `input` was
// opened with.
bool names_input_file(const char* input_path, std::FILE* input, const char* output_path);

// True when the open stream is a regular file (not a device, FIFO or socket).
bool is_regular_file(std::FILE* stream);

#endif
