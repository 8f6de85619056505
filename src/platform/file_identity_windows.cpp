#include "file_identity.h"

#include "positional_io.h"
#include "wide_path_windows.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace lzpt {

namespace {
// Command-line text arrives as UTF-8 (the executable's manifest selects that
// code page); std::filesystem takes the wide name, long ones included.
std::filesystem::path utf8_path(const char* text) { return std::filesystem::path(wide_path(text)); }
}  // namespace

// -2: the C library found no handle for it at start (a process started
// without one).
bool standard_descriptor_is_closed(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    return handle == -1 || handle == -2;
}

void open_null_device_on(int fd) {
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
    }
}

namespace {

// A file's identity: its volume and its index there.
struct FileId {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
};

bool file_id(HANDLE handle, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    id.volume = info.dwVolumeSerialNumber;
    id.index_high = info.nFileIndexHigh;
    id.index_low = info.nFileIndexLow;
    return true;
}

bool stream_id(std::FILE* stream, FileId& id) {
    return file_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), id);
}

bool same_id(const FileId& a, const FileId& b) {
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

}  // namespace

// The paths are built on the heap: a failed allocation answers "no" rather
// than throwing through a driver that handles no exception. A stream with no
// path of its own (standard input) is told by its file's identity.
bool names_input_file(const char* input_path, std::FILE* input, const char* output_path) {
    try {
        std::error_code ec;
        if (std::filesystem::equivalent(utf8_path(input_path), utf8_path(output_path), ec)) {
            return true;
        }
        FileId in_id;
        if (input == nullptr || !stream_id(input, in_id)) {
            return false;
        }
        const HANDLE out = CreateFileW(utf8_path(output_path).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        FileId out_id;
        const bool known = file_id(out, out_id);
        if (out != INVALID_HANDLE_VALUE) {
            CloseHandle(out);
        }
        return known && same_id(in_id, out_id);
    } catch (...) {
        return false;
    }
}

bool same_open_file(std::FILE* a, std::FILE* b) {
    FileId id_a;
    FileId id_b;
    return stream_id(a, id_a) && stream_id(b, id_b) && same_id(id_a, id_b);
}

OutputFile identify_output(std::FILE* stream) {
    OutputFile file;
    file.regular = is_regular(stream_fd(stream), nullptr);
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

}  // namespace lzpt
