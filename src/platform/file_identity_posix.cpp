/*
 * Tells files apart by device and inode, which hard links to one file share, and opens the null
 * device on closed standard descriptors. The identity that identify_output takes from an open
 * stream is what remove_output later compares with the file at the path.
 */
#include "file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lzpt {

bool standard_descriptor_is_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

void open_null_device_on(int fd) {
    // open returns the lowest free descriptor: this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // If a lower descriptor is free as well, open takes that one: asked for 2 while 0 is closed,
    // it returns 0, which is copied to 2 and closed again.
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

bool names_input_file(const char* /*input_path*/, std::FILE* input, const char* output_path) {
    struct stat in_stat {};
    struct stat out_stat {};
    // stat follows links in the output path; a path that leads nowhere cannot be the input.
    if (fstat(fileno(input), &in_stat) != 0 || stat(output_path, &out_stat) != 0) {
        return false;
    }
    return in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
}

bool same_open_file(std::FILE* a, std::FILE* b) {
    struct stat st_a {};
    struct stat st_b {};
    return fstat(fileno(a), &st_a) == 0 && fstat(fileno(b), &st_b) == 0 && S_ISREG(st_a.st_mode) &&
           S_ISREG(st_b.st_mode) && st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

OutputFile identify_output(std::FILE* stream) {
    OutputFile file;
    struct stat st {};
    if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
        file.regular = true;
        file.device = static_cast<std::uint64_t>(st.st_dev);
        file.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    return file;
}

bool remove_output(const char* path, const OutputFile& file) {
    struct stat st {};
    if (!file.regular || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_dev) != file.device || static_cast<std::uint64_t>(st.st_ino) != file.inode) {
        return false;
    }
    return unlink(path) == 0;
}

}  // namespace lzpt
