// Only a regular file is removed after a failing run; the null device, which
// takes an output on every system, must never count as one. The temporary
// files that hold a stream's bytes lie in the user's temporary directory and
// leave nothing there. Threads by default are as many as the processors the
// process may run on, not all the machine has. A directory lists its entries
// sorted, links as links; the command line's wildcards are expanded where
// the shell leaves them to the program (Windows). Names past MAX_PATH reach
// Windows' wide calls in the \\?\ form, all others as given.
#include "directory.h"
#include "file_identity.h"
#include "positional_io.h"
#include "processors.h"
#include "spill_buffer.h"
#include "support/scratch_files.h"
#include "temporary_file.h"
#include "thread_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "wide_path_windows.h"

#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

using namespace lzpt;

using namespace lzpt_test;

namespace {

#ifdef _WIN32
const char* const NULL_DEVICE = "NUL";
#else
const char* const NULL_DEVICE = "/dev/null";
#endif

TEST(IsRegular, TellsAFileFromTheNullDevice) {
    std::FILE* device = std::fopen(NULL_DEVICE, "wb");
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(is_regular(stream_fd(device), nullptr));
    std::fclose(device);

    const ScratchDir dir;
    std::FILE* file = std::fopen(utf8(dir / "out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(is_regular(stream_fd(file), nullptr));
    std::fclose(file);
}

// Sets an environment variable, or removes it (value null).
#ifdef _WIN32
const char* const TEMPORARY_DIRECTORY = "TMP";  // the first GetTempPathW looks at
void set_env(const char* name, const char* value) { _putenv_s(name, value != nullptr ? value : ""); }
#else
const char* const TEMPORARY_DIRECTORY = "TMPDIR";
void set_env(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}
#endif

std::size_t entries(const ScratchDir& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// A name beyond ASCII (UTF-8), a capital one and a subdirectory.
void make_wildcard_tree(const ScratchDir& dir) {
    for (const char* name : {"a.txt", "B.TXT", "c.log", "\xc3\xa4.txt"}) {
        const std::string n(name);
        write_file(dir.path() / std::filesystem::path(std::u8string(n.begin(), n.end())), {});
    }
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub" / "d.txt", {});
}

TEST(ListDirectory, SortsTheEntriesAndTellsTheirKinds) {
    const ScratchDir dir;
    make_wildcard_tree(dir);
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(list_directory(utf8(dir.path()), entries));
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) {
        names.push_back(e.name);
        EXPECT_EQ(e.kind, e.name == "sub" ? EntryKind::Directory : EntryKind::Regular) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "a.txt", "c.log", "sub", "\xc3\xa4.txt"}));
    EXPECT_FALSE(list_directory(utf8(dir / "a.txt"), entries));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(list_directory(utf8(dir / "missing"), entries));
    EXPECT_EQ(errno, ENOENT);
}

TEST(ExpandWildcards, WhereTheShellLeavesThemToTheProgram) {
    const ScratchDir dir;
    make_wildcard_tree(dir);
    const std::string d = utf8(dir.path()) + "/";
    const struct {
        std::string pattern;
        std::vector<std::string> windows;  // what it becomes there; elsewhere it stays
    } cases[] = {
        {d + "*.txt", {d + "B.TXT", d + "a.txt", d + "\xc3\xa4.txt"}},
        {d + "?.txt", {d + "B.TXT", d + "a.txt", d + "\xc3\xa4.txt"}},
        {d + "*.T?T", {d + "B.TXT", d + "a.txt", d + "\xc3\xa4.txt"}},
        {d + "c*", {d + "c.log"}},
        {d + "*", {d + "B.TXT", d + "a.txt", d + "c.log", d + "sub", d + "\xc3\xa4.txt"}},
        {d + "*.none", {d + "*.none"}},
        {d + "a.txt", {d + "a.txt"}},
        {d + "*/d.txt", {d + "*/d.txt"}},
        {"-", {"-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::vector<std::string> expanded = expand_wildcards({c.pattern.c_str()});
#ifdef _WIN32
        EXPECT_EQ(expanded, c.windows);
#else
        EXPECT_EQ(expanded, std::vector<std::string>{c.pattern});
#endif
    }
    // Several arguments: each in its place.
    const std::string first = d + "c.*";
    const std::string second = "-";
    const std::vector<std::string> both = expand_wildcards({first.c_str(), second.c_str()});
    EXPECT_EQ(both.size(), 2U);
    EXPECT_EQ(both.back(), "-");
}

TEST(TemporaryFile, LiesInTheTemporaryDirectoryAndLeavesNothing) {
    const ScratchDir dir;
    const char* before = std::getenv(TEMPORARY_DIRECTORY);
    const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    set_env(TEMPORARY_DIRECTORY, dir.path().string().c_str());
    std::FILE* f = open_temporary_file();
    set_env(TEMPORARY_DIRECTORY, saved ? saved->c_str() : nullptr);
    ASSERT_NE(f, nullptr);

    Bytes bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::rewind(f);
    Bytes back(bytes.size() + 1);
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), bytes.size());
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
#ifdef _WIN32
    EXPECT_EQ(entries(dir), 1U);  // deleted by the system when closed
#else
    EXPECT_EQ(entries(dir), 0U);  // unlinked as soon as made
#endif
    std::fclose(f);
    EXPECT_EQ(entries(dir), 0U);
}

// Bytes appended in pieces of every size read back the same at any position
// and in order, whatever the bound between memory and the temporary file:
// none, inside the first piece, at a piece's end, inside a later one.
TEST(SpillBuffer, GivesBackWhatWasAppendedAcrossTheBound) {
    std::vector<std::uint8_t> bytes(3 * SPILL_FIRST_PIECE + 12345);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    const std::size_t bounds[] = {0, 1, SPILL_FIRST_PIECE, 2 * SPILL_FIRST_PIECE + 3, bytes.size() + 1};
    for (const std::size_t bound : bounds) {
        SCOPED_TRACE(bound);
        SpillBuffer spill(bound);
        for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 + 1) {
            step = std::min(step, bytes.size() - at);
            ASSERT_EQ(spill_append(spill, bytes.data() + at, step), SpillFailure::None);
        }
        ASSERT_EQ(spill.size, bytes.size());
        for (const std::size_t from :
             {std::size_t{0}, bound - std::min<std::size_t>(bound, 1), SPILL_FIRST_PIECE - 2, bytes.size() - 5}) {
            std::vector<std::uint8_t> got(bytes.size() - from);
            EXPECT_EQ(spill_read(spill, from, got.data(), got.size()), got.size()) << from;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from))) << from;
        }
        std::vector<std::uint8_t> out;
        const auto put = [](void* user, const std::uint8_t* data, std::size_t size) {
            auto& o = *static_cast<std::vector<std::uint8_t>*>(user);
            o.insert(o.end(), data, data + size);
            return true;
        };
        EXPECT_EQ(spill_copy_out(spill, put, &out), SpillFailure::None);
        EXPECT_TRUE(out == bytes);
        EXPECT_EQ(spill.file != nullptr, bound < bytes.size());
    }
}

#ifdef __linux__
// Run on a thread of its own: the affinity set here is that thread's alone.
TEST(UsableProcessorCount, FollowsTheAffinityMask) {
    std::thread([] {
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        EXPECT_EQ(usable_processor_count(), static_cast<unsigned>(CPU_COUNT(&allowed)));
        std::size_t first = 0;
        while (!CPU_ISSET(first, &allowed)) {
            ++first;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(usable_processor_count(), 1U);
        EXPECT_EQ(threads_for(0), 1U);
    }).join();
}
#elif defined(_WIN32)
// The mask is the process's: it is put back before any check can end the case.
TEST(UsableProcessorCount, FollowsTheAffinityMask) {
    const HANDLE self = GetCurrentProcess();
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_NE(GetProcessAffinityMask(self, &process, &system), 0);
    ASSERT_NE(process, 0U);
    const DWORD_PTR first = process & (~process + 1);
    ASSERT_NE(SetProcessAffinityMask(self, first), 0);
    const unsigned narrowed = usable_processor_count();
    const unsigned threads = threads_for(0);
    ASSERT_NE(SetProcessAffinityMask(self, process), 0);
    EXPECT_EQ(narrowed, 1U);
    EXPECT_EQ(threads, 1U);
}
#endif

#ifdef _WIN32
std::wstring current_directory() {
    std::wstring cwd(GetCurrentDirectoryW(0, nullptr), L'\0');
    cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
    return cwd;
}

TEST(WidePath, LongNamesInFullBehindThePrefixOthersAsGiven) {
    const std::string a(150, 'a');
    const std::wstring wa(150, L'a');
    const std::wstring cwd = current_directory();
    const std::wstring in_cwd = cwd.back() == L'\\' ? cwd : cwd + L"\\";
    const struct {
        std::string path;
        std::wstring wide;
    } cases[] = {
        {"in.txt", L"in.txt"},
        {"NUL", L"NUL"},
        {"con", L"con"},
        {"C:\\short\\x.lzpt", L"C:\\short\\x.lzpt"},
        {"C:/short/./x", L"C:/short/./x"},
        {"\\\\server\\share\\x", L"\\\\server\\share\\x"},
        {"C:\\caf\xc3\xa9", L"C:\\caf\u00e9"},
        {"C:\\" + a + "\\" + a + "\\f", L"\\\\?\\C:\\" + wa + L"\\" + wa + L"\\f"},
        {"C:/" + a + "/./b/../" + a + "/f", L"\\\\?\\C:\\" + wa + L"\\" + wa + L"\\f"},
        {"\\\\server\\share\\" + a + "\\" + a, L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wa},
        {a + "\\" + a, L"\\\\?\\" + in_cwd + wa + L"\\" + wa},
        {"\\\\?\\C:\\" + a + "\\" + a, L"\\\\?\\C:\\" + wa + L"\\" + wa},
        {"\\\\.\\pipe\\" + a + a, L"\\\\.\\pipe\\" + wa + wa},
    };
    for (const auto& k : cases) {
        EXPECT_TRUE(wide_path(k.path.c_str()) == k.wide) << k.path;
    }
}
#endif

}  // namespace
