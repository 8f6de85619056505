/*
 * Reads a directory through one open handle, asks for the kind of each entry without following
 * links, and sorts what it gathered by name. A failure is reported through errno, which is carried
 * past the cleanup. Paths are joined with a slash only where the directory does not already end in
 * one.
 */
#include "directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lzpt {

bool list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* const dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    const int fd = dirfd(dir);
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* const e = readdir(dir);
        if (e == nullptr) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        DirectoryEntry entry;
        entry.name = e->d_name;
        struct stat st {};
        // Looked up relative to the open directory, so the name needs no joined path.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = S_ISREG(st.st_mode)   ? EntryKind::Regular
                         : S_ISDIR(st.st_mode) ? EntryKind::Directory
                         : S_ISLNK(st.st_mode) ? EntryKind::Link
                                               : EntryKind::Other;
        } else if (errno != ENOENT) {
            ok = false;
            break;
        } else {
            continue;  // gone since it was listed
        }
        entries.push_back(std::move(entry));
    }
    // closedir may change errno, which the caller reads after a false return.
    const int e = errno;
    closedir(dir);
    errno = e;
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return ok;
}

std::string path_in_directory(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

std::vector<std::string> expand_wildcards(const std::vector<const char*>& arguments) {
    return {arguments.begin(), arguments.end()};
}

}  // namespace lzpt
