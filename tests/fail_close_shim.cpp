// A test-only library, preloaded into unlzpt (LD_PRELOAD): fclose of the
// stream open on the file named by LZPT_TEST_FAIL_CLOSE closes it and then
// reports failure (EIO), as a write error that a network file system defers
// to the close. Every other stream closes as usual.
//
// With LZPT_TEST_FAIL_TRUNCATE=EIO every ftruncate fails with EIO (a file
// that cannot be cut back: sealed against shrinking, or on a failing disk);
// with LZPT_TEST_FAIL_TRUNCATE=EINTR the first one is interrupted by a
// signal, and the next ones do their work.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" int fclose(std::FILE* stream) {
    using Fclose = int (*)(std::FILE*);
    static const auto real = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
    const char* path = std::getenv("LZPT_TEST_FAIL_CLOSE");
    struct stat named {};
    struct stat open_file {};
    const bool fail = path != nullptr && stat(path, &named) == 0 && fstat(fileno(stream), &open_file) == 0 &&
                      named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
    const int result = real(stream);
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return result;
}

namespace {

// -1 with errno set when the call is to fail, else 0.
int injected_truncate_failure() {
    static bool interrupted = false;
    const char* mode = std::getenv("LZPT_TEST_FAIL_TRUNCATE");
    if (mode != nullptr && mode[0] == 'E' && mode[1] == 'I' && mode[2] == 'O' && mode[3] == '\0') {
        errno = EIO;
        return -1;
    }
    if (mode != nullptr && mode[0] == 'E' && mode[1] == 'I' && mode[2] == 'N' && !interrupted) {
        interrupted = true;
        errno = EINTR;
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length) noexcept {
    using Ftruncate = int (*)(int, off_t);
    static const auto real = reinterpret_cast<Ftruncate>(dlsym(RTLD_NEXT, "ftruncate"));
    return injected_truncate_failure() != 0 ? -1 : real(fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) noexcept {
    using Ftruncate = int (*)(int, off_t);
    static const auto real = reinterpret_cast<Ftruncate>(dlsym(RTLD_NEXT, "ftruncate64"));
    return injected_truncate_failure() != 0 ? -1 : real(fd, length);
}
