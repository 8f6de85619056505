// What the drivers must know about files beyond the standard streams: whether
// the output path names the input file, which file an opened output is, and
// how to remove that file (and nothing else) after a failure.
#ifndef LZPT_FILE_IDENTITY_H
#define LZPT_FILE_IDENTITY_H

#include <cstdint>
#include <cstdio>

namespace lzpt {

// Opens the null device on each of descriptors 0 to 2 that is closed. Called
// first thing, it keeps a file the program opens later from becoming its
// standard output or error, where messages would land inside it.
void open_standard_descriptors();

// Whether descriptor `fd` (0 to 2) was closed when open_standard_descriptors
// ran: the null device stands there now, and data sent to it would be lost.
bool standard_descriptor_was_closed(int fd);

// True when `output_path` names the same file as the open stream `input`
// (same path, hard link, symbolic link). `input_path` is the path `input` was
// opened with.
bool names_input_file(const char* input_path, std::FILE* input, const char* output_path);

// True when the open streams `a` and `b` are the same regular file.
bool same_open_file(std::FILE* a, std::FILE* b);

// Whether descriptor `fd` (0 to 2) is closed, and opening the null device
// on it: the two system calls open_standard_descriptors is made of
// (file_identity_posix.cpp, file_identity_windows.cpp).
bool standard_descriptor_is_closed(int fd);
void open_null_device_on(int fd);

// The file behind an opened output, for removing it after a failure.
struct OutputFile {
    bool regular = false;  // only a regular file is ever removed
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Identifies the file open on `stream`; a stream that cannot be told counts
// as no regular file.
OutputFile identify_output(std::FILE* stream);

// Removes `path` only when it names, without following a symbolic link, the
// very regular file `file` identified: never a link, nor what a link points
// to, nor a file that has replaced it since. Returns true when it removed it.
bool remove_output(const char* path, const OutputFile& file);

}  // namespace lzpt

#endif
