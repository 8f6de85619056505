// A test-only library, preloaded into unlzpt (LD_PRELOAD): fclose of the
// stream open on the file named by LZPT_TEST_FAIL_CLOSE closes it and then
// reports failure (EIO), as a write error that a network file system defers
// to the close. Every other stream closes as usual.
#include <dlfcn.h>
#include <sys/stat.h>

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
