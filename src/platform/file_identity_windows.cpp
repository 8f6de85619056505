#include "file_identity.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <system_error>

namespace {
// Command-line text arrives as UTF-8 (the executable's manifest selects that
// code page); std::filesystem must be told so explicitly.
std::filesystem::path utf8_path(const char* text) {
    const std::string s(text);
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}
}  // namespace

namespace {
bool closed_at_start[3] = {};
}  // namespace

bool standard_descriptor_was_closed(int fd) { return fd >= 0 && fd <= 2 && closed_at_start[fd]; }

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) == -1) {
            closed_at_start[fd] = true;
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
    }
}

// The paths are built on the heap: a failed allocation answers "no" rather
// than throwing through a driver that handles no exception.
bool names_input_file(const char* input_path, std::FILE* /*input*/, const char* output_path) {
    try {
        std::error_code ec;
        return std::filesystem::equivalent(utf8_path(input_path), utf8_path(output_path), ec);
    } catch (...) {
        return false;
    }
}

bool is_regular_file(std::FILE* stream) {
    struct _stat64 st {};
    return _fstat64(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

OutputFile identify_output(std::FILE* stream) {
    OutputFile file;
    file.regular = is_regular_file(stream);
    return file;
}

// Windows gives no inode through the C library: the path is removed when it
// is a regular file and not a link.
bool remove_output(const char* path, const OutputFile& file) {
    try {
        std::error_code ec;
        const std::filesystem::path name = utf8_path(path);
        if (!file.regular || std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::regular) {
            return false;
        }
        return std::filesystem::remove(name, ec);
    } catch (...) {
        return false;
    }
}
