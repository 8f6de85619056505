// lzpt's inputs and outputs: files by name and the standard streams. Every
// failure here prints its line ("lzpt: cannot open 'X': reason") and returns
// false; running out of memory throws std::bad_alloc.
#ifndef LZPT_CLI_FILES_H
#define LZPT_CLI_FILES_H

#include "file_access.h"
#include "lzpt.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace lzpt {

struct FileCloser {
    void operator()(std::FILE* f) const;  // closes any stream but the standard ones
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Input {
    std::string name;  // as messages show it
    File file;
    std::FILE* stream = nullptr;
    bool is_stdin = false;
    bool regular = false;
    std::uint64_t size = 0;  // of a regular file
    FileStatus status;       // as far as the system tells it
    // Bytes read ahead to tell what the input holds: read_input gives them
    // first.
    std::vector<std::uint8_t> ahead;
};

// "-" is standard input.
bool open_input(const char* path, Input& in);

// Reads up to `size` bytes; false on a read error (reported).
bool read_input(Input& in, std::uint8_t* dst, std::size_t size, std::size_t& got);

struct Output {
    std::string path;  // as messages show it
    // The stream's buffer, when one is given to it: declared before `file`,
    // so that it goes after the stream is closed.
    std::unique_ptr<char[]> buffer;
    File file;
    std::FILE* stream = nullptr;
    bool is_stdout = false;
    bool seekable = false;  // a regular file positioned at its start
    bool guarded = false;   // created by this run: removed unless finished
    bool sparse = false;    // an empty regular file: zero bytes may be skipped, leaving a hole
};

// Creates `path` for the output of `in`: refused when it names the input, or
// exists without `force`. Created with no permissions beyond the input's. With
// `force` an existing regular file or symbolic link is replaced by a new file;
// a device, a FIFO, or a link to one or to standard output, is written to.
bool open_output(const std::string& path, const Input& in, bool force, Output& out);

// Standard output for the output of `in`: refused when it was closed at start
// or is the input file itself; `packed` data is refused on a terminal unless
// `force`.
bool open_stdout(const Input& in, bool packed, bool force, Output& out);

// `out` as the library writes it: its descriptor, from where it stands,
// after whatever its stream holds, from the calling thread; with `holes`,
// into a sparse output, each block of zeros skipped, leaving a hole. False
// on a write error (reported).
bool descriptor_output(Output& out, bool holes, lzpt_output& output);

// Where a restore's bytes go: nowhere (-t, no `out`), or in order to the
// output's descriptor, from where it stands (after the containers and files
// restored to it before). Into a sparse output (an empty regular file) each
// block of zeros is skipped, leaving a hole. False on a write error
// (reported).
bool restore_output(Output* out, lzpt_output& output);

// Flushes and closes the output, giving a created file the input's permission
// bits, times (and owner, as root). On failure the output is removed.
bool finish_output(Output& out, const Input& in);

// Closes the output and removes it if this run created it.
void abandon_output(Output& out);

// Prints "lzpt: cannot WHAT 'NAME': reason" from errno; ENOMEM throws std::bad_alloc.
void report_errno(const char* what, const std::string& name);

}  // namespace lzpt

#endif
