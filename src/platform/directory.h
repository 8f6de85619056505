// Directories as lzpt walks them (-r), and the command line's wildcards,
// which the Windows shell leaves to the program. One implementation per
// system (directory_posix.cpp, directory_windows.cpp).
#ifndef LZPT_DIRECTORY_H
#define LZPT_DIRECTORY_H

#include <string>
#include <vector>

namespace lzpt {

// What an entry is, as the directory holds it: a symbolic link is a link,
// whatever it leads to.
enum class EntryKind { Regular, Directory, Link, Other };

struct DirectoryEntry {
    std::string name;  // UTF-8 on Windows
    EntryKind kind = EntryKind::Other;
};

// The entries of the directory `path` (a link to one is followed), without
// "." and "..", sorted bytewise by name. False with errno set: ENOTDIR when
// `path` is something else.
bool list_directory(const std::string& path, std::vector<DirectoryEntry>& entries);

// `name` inside `directory`, with one separator between them.
std::string path_in_directory(const std::string& directory, const std::string& name);

// The file arguments, with the wildcards of each expanded where the system's
// shell leaves that to the program (Windows: `*` and `?` in a name's last
// part, matched regardless of case, the matches sorted; a pattern that
// matches nothing stays as it was, to be refused by name). Elsewhere the
// arguments as they are.
std::vector<std::string> expand_wildcards(const std::vector<const char*>& arguments);

}  // namespace lzpt

#endif
