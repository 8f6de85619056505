// The system's calls on files by name and on open streams, as lzpt makes
// them: what a file is, opening an input, creating an output, the standard
// streams, and the input's permissions and times given to an output. One
// implementation per system (file_access_posix.cpp, file_access_windows.cpp).
// Failures leave errno set for the caller's message.
#ifndef LZPT_FILE_ACCESS_H
#define LZPT_FILE_ACCESS_H

#include <cstdint>
#include <cstdio>

namespace lzpt {

struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

// What the system tells about a file. Windows gives no identity through the C
// library (`identified` false there), nor an owner.
struct FileStatus {
    bool regular = false;
    bool directory = false;
    std::uint64_t size = 0;
    bool identified = false;  // device and inode are the file's
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t permissions = 0;  // the bits 0777
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    FileTime accessed;
    FileTime modified;
};

// Whether bytes skipped over with a seek past a file's end become a hole that
// takes no space; where they do not (Windows writes zeros there), skipping
// gains nothing over writing.
bool skipped_bytes_become_holes();

// The status of the file open on `stream`. False when it cannot be told.
bool stat_stream(std::FILE* stream, FileStatus& status);

// True when `stream` is a terminal.
bool is_terminal(std::FILE* stream);

// Makes the standard stream `stream` carry bytes unchanged (Windows would
// translate line ends otherwise).
void set_binary_mode(std::FILE* stream);

enum class OpenInput { Opened, Failed, Directory };

// Opens `path` for reading into `*stream` (status in `status`). Failed: errno
// tells why; Directory: `path` is one, nothing is open.
OpenInput open_input_file(const char* path, std::FILE** stream, FileStatus& status);

// What stands at an output's path, a dangling symbolic link included: false
// when nothing does. `replaceable`: a regular file, or a symbolic link that a
// new file replaces rather than one written through. A link is written
// through only when it leads to a device, a FIFO or a socket, or to this
// process's own standard output or error (as /dev/stdout does, whatever the
// shell redirected it to); its target is never removed.
bool inspect_output_path(const char* path, bool& is_directory, bool& replaceable);

// Opens `path` for writing: created anew (and failing when something is
// there) when `create`, else written through as it is (a device, a FIFO).
// A created file gets `permissions` (0777 bits) at most. Null on failure,
// with errno set; a file created before the failure is removed.
std::FILE* open_output_file(const char* path, bool create, std::uint32_t permissions);

// std::fopen by name, and std::remove: on Windows also for a name past
// MAX_PATH characters (see wide_path_windows.h). Failures set errno.
std::FILE* open_stream(const char* path, const char* mode);
bool remove_file(const char* path);

// True when standard output is a regular file positioned at its start and not
// opened for appending, so that what is written there may be sought back to;
// `size` is then the file's size.
bool stdout_is_file_at_start(std::uint64_t& size);

// Moves `stream` `count` bytes on from where it is. False on failure.
bool skip_stream(std::FILE* stream, std::uint64_t count);

// Gives the file open on `stream` the permission bits, times and (when run
// as root) owner of `from`, as far as the system keeps them.
void copy_file_metadata(std::FILE* stream, const FileStatus& from);

// Called after the stream that copy_file_metadata set was closed: Windows sets
// the modification time again on close, so it is set once more by `path`.
void keep_times_after_close(const char* path, const FileStatus& from);

}  // namespace lzpt

#endif
