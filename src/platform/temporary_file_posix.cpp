/*
 * Makes a file under a unique name, removes the name while the descriptor is open, and wraps the
 * descriptor in a stream, so the data lasts until that is closed.
 */
#include "temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lzpt {

std::FILE* open_temporary_file() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') {
        dir = "/tmp";
    }
    // sizeof counts the terminator: "/tmp" needs 4 + 13 = 17 bytes.
    const std::size_t size = std::strlen(dir) + sizeof "/lzpt-XXXXXX";
    char* name = static_cast<char*>(std::malloc(size));
    if (name == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    std::snprintf(name, size, "%s/lzpt-XXXXXX", dir);
    const int fd = mkstemp(name);
    if (fd < 0) {
        std::free(name);
        return nullptr;
    }
    unlink(name);
    std::free(name);
    std::FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) {
        // Kept because close may overwrite the reason fdopen failed.
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

}  // namespace lzpt
