/*
 * Compares file identities and types by asking the system, never by comparing path text; the
 * Windows branch works from both paths, the other from the open input's descriptor.
 */
#include "file_identity.h"

#ifdef _WIN32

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

bool names_input_file(const char* input_path, std::FILE* /*input*/, const char* output_path) {
    std::error_code ec;
    // With `ec`, an output that does not exist yet gives false instead of an exception.
    return std::filesystem::equivalent(utf8_path(input_path), utf8_path(output_path), ec);
}

bool is_regular_file(std::FILE* stream) {
    struct _stat64 st {};
    return _fstat64(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

#else

#include <sys/stat.h>

bool names_input_file(const char* /*input_path*/, std::FILE* input, const char* output_path) {
    struct stat in_stat {};
    struct stat out_stat {};
    // A missing output fails `stat`, so it counts as a different file; `stat` follows symbolic
    // links to their target.
    if (fstat(fileno(input), &in_stat) != 0 || stat(output_path, &out_stat) != 0) {
        return false;
    }
    // Inode numbers are unique only within one device, so both must match.
    return in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
}

bool is_regular_file(std::FILE* stream) {
    struct stat st {};
    return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

#endif
