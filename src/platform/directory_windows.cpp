/*
 * Lists directories through std::filesystem and expands wildcards on top of that listing. Names go
 * in as wide paths and come back as UTF-8, so sorting and matching work on UTF-8 bytes. Expansion
 * splits an argument before its last part, lists the directory in front and keeps the names that
 * match. A failed listing sets errno, but expansion takes it only as a reason to leave the
 * argument as it was.
 */
#include "directory.h"

#include "wide_path_windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace lzpt {

namespace fs = std::filesystem;

namespace {

// Command-line text and names are UTF-8 (the executable's manifest selects
// that code page); std::filesystem takes the wide name, long ones included.
fs::path utf8_path(const std::string& text) { return fs::path(wide_path(text.c_str())); }

std::string utf8_text(const fs::path& path) {
    // A char8_t string does not convert to std::string, so its bytes are copied over.
    const std::u8string s = path.u8string();
    return {s.begin(), s.end()};
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// errno for what std::filesystem reports.
int errno_of(const std::error_code& error) {
    if (error == std::errc::not_a_directory) {
        return ENOTDIR;
    }
    if (error == std::errc::no_such_file_or_directory) {
        return ENOENT;
    }
    if (error == std::errc::permission_denied) {
        return EACCES;
    }
    // Generic codes are errno values already; a system code that none of the comparisons above
    // recognised has its own numbering and becomes EIO.
    return error.category() == std::generic_category() ? error.value() : EIO;
}

// ASCII only: the bytes of longer UTF-8 characters pass unchanged, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `*` any run of characters, `?` any one; letters regardless of case, as
// the file system compares names.
bool matches(const char* pattern, const char* name) {
    // The last star seen, and where the name resumes after its run. On a mismatch the run grows by
    // one byte: `*ab` on `aab` first tries an empty run, fails at the second `a`, then matches
    // with a run of one.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && lower(*pattern) == lower(*name))) {
            // A character beyond ASCII is several bytes of UTF-8: '?' takes
            // one character, all of them.
            if (*pattern == '?') {
                ++name;
                // Continuation bytes have the form 10xxxxxx: for the two bytes C3 A9 the step
                // above passes C3 and this loop A9. The terminating zero ends it.
                while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80) {
                    ++name;
                }
            } else {
                ++name;
            }
            ++pattern;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up: stars left over match an empty run, anything else does not match.
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

}  // namespace

bool list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    std::error_code error;
    const fs::path dir = utf8_path(path);
    if (!fs::is_directory(dir, error)) {
        errno = error ? errno_of(error) : ENOTDIR;
        return false;
    }
    // The C runtime's directory reading under std::filesystem makes the name
    // full in MAX_PATH characters: a longer one is refused as too long.
    if (dir.native().size() >= MAX_PATH && dir.native().rfind(L"\\\\?\\", 0) == 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    fs::directory_iterator it(dir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        DirectoryEntry entry;
        entry.name = utf8_text(it->path().filename());
        const fs::file_status st = it->symlink_status(error);
        if (error) {
            break;
        }
        entry.kind = fs::is_symlink(st)        ? EntryKind::Link
                     : fs::is_regular_file(st) ? EntryKind::Regular
                     : fs::is_directory(st)    ? EntryKind::Directory
                                               : EntryKind::Other;
        entries.push_back(std::move(entry));
    }
    // Reached from the break as well as from a failed increment; entries gathered so far stay in
    // the vector, unsorted.
    if (error) {
        errno = errno_of(error);
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return true;
}

std::string path_in_directory(const std::string& directory, const std::string& name) {
    // A separator after `C:` would turn a path relative to the drive's current directory into one
    // from its root.
    if (!directory.empty() && (is_separator(directory.back()) || directory.back() == ':')) {
        return directory + name;
    }
    return directory + "\\" + name;
}

std::vector<std::string> expand_wildcards(const std::vector<const char*>& arguments) {
    std::vector<std::string> expanded;
    for (const char* argument : arguments) {
        const std::string text(argument);
        std::size_t start = text.size();  // of the last part
        // `C:\src\*.txt` splits into `C:\src\` and `*.txt`, `C:*.txt` into `C:` and `*.txt`. The
        // prefix keeps its separator, so a match is simply appended to it.
        while (start > 0 && !is_separator(text[start - 1]) && text[start - 1] != ':') {
            --start;
        }
        const std::string prefix = text.substr(0, start);
        const std::string pattern = text.substr(start);
        std::vector<DirectoryEntry> entries;
        // An empty prefix is listed as `.`, but the matches are still returned without it.
        // Wildcards in an earlier part are not expanded.
        if (pattern.find_first_of("*?") == std::string::npos || prefix.find_first_of("*?") != std::string::npos ||
            !list_directory(prefix.empty() ? "." : prefix, entries)) {
            expanded.push_back(text);
            continue;
        }
        const std::size_t before = expanded.size();
        for (const DirectoryEntry& e : entries) {
            if (matches(pattern.c_str(), e.name.c_str())) {
                expanded.push_back(prefix + e.name);
            }
        }
        if (expanded.size() == before) {
            expanded.push_back(text);
        }
    }
    return expanded;
}

}  // namespace lzpt
