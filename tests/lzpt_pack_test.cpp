// End to end: the built lzpt on real files and the standard streams, and its
// containers through unlzpt.
#include "lzpt_codec.h"
#include "lzpt_container.h"
#include "lzpt_trailer.h"
#include "support/container_builder.h"
#include "support/run_tool.h"
#include "support/samples.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

using namespace lzpt;

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path LZPT = LZPT_PATH;
const fs::path UNLZPT = UNLZPT_PATH;
const std::string USAGE = "Usage: lzpt [OPTIONS] [FILE]... (lzpt --help lists the options)\n";
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// `text` with {IN}, {OUT} and {DIR} replaced by the paths.
std::string expand(const std::string& text, const fs::path& in, const fs::path& out) {
    const std::pair<std::string, std::string> names[] = {{"{OUT}", utf8(out)},
                                                         {"{IN}", utf8(in)},
                                                         {"{DIR}", utf8(in.parent_path())}};
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [name, path] : names) {
            if (text.compare(i, name.size(), name) == 0) {
                result += path;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            result += text[i++];
        }
    }
    return result;
}

// Single-quoted for the POSIX shell (no quote inside).
[[maybe_unused]] std::string quoted(const std::string& text) {
    std::string q = "'";
    q += text;
    q += "'";
    return q;
}

// The pieces one after another.
[[maybe_unused]] std::string join(std::initializer_list<std::string> pieces) {
    std::string all;
    for (const auto& p : pieces) {
        all += p;
    }
    return all;
}

// What unlzpt restores from `container`: whole blocks.
Bytes unlzpt_restore(const fs::path& container, const fs::path& restored) {
    const ToolResult r = run_tool(UNLZPT, {utf8(container), utf8(restored)});
    EXPECT_EQ(r.status, 0) << r.err;
    return fs::exists(restored) ? read_file(restored) : Bytes{};
}

Bytes padded(Bytes b) {
    b.resize((b.size() + BLOCK - 1) / BLOCK * BLOCK, 0);
    return b;
}

// Checks that `container` holds `input`: unlzpt restores it padded to whole
// blocks, the trailer after the TOC states its size and checksums, and the
// footer after it locates the trailer and the container's start.
void expect_container_of(const fs::path& container, const Bytes& input) {
    const Bytes c = read_file(container);
    ASSERT_GE(c.size(), LZPT_HEADER_SIZE);
    const std::uint32_t toc_offset = get_le32(c.data() + 8);
    const std::uint32_t toc_size = get_le32(c.data() + 12);
    ASSERT_LE(std::uint64_t{toc_offset} + toc_size, c.size());
    const std::uint32_t blocks = toc_size / LZPT_TOC_ENTRY_SIZE;
    ASSERT_EQ(blocks, (input.size() + BLOCK - 1) / BLOCK);
    const std::size_t at = std::size_t{toc_offset} + toc_size;
    ASSERT_EQ(c.size(), at + trailer_size_for(blocks) + FOOTER_SIZE) << "the footer ends the container";
    EXPECT_EQ(std::memcmp(c.data() + 4, CONTAINER_MARK, 4), 0) << "the header marks the trailer";
    TrailerInfo info{};
    ASSERT_EQ(trailer_parse(c.data() + at, c.size() - at, blocks, &info), TrailerStatus::Ok);
    FooterInfo footer{};
    ASSERT_EQ(footer_parse(c.data() + c.size() - FOOTER_SIZE, FOOTER_SIZE, &footer), TrailerStatus::Ok);
    EXPECT_EQ(footer.trailer_position, at);
    EXPECT_EQ(footer.container_size, c.size());
    EXPECT_EQ(info.original_size, input.size());
    EXPECT_EQ(info.original_checksum, checksum_of(input.data(), input.size()));
    const Bytes whole = padded(input);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        EXPECT_EQ(trailer_block_checksum(info, i), checksum_of(whole.data() + std::size_t{i} * BLOCK, BLOCK))
            << "block " << i;
    }
    const fs::path restored = container.parent_path() / "unlzpt-restored";
    EXPECT_TRUE(unlzpt_restore(container, restored) == whole) << "unlzpt restores other bytes";
    fs::remove(restored);
}

enum class Output { Absent, Untouched, Holds };

struct CliCase {
    const char* name;
    std::vector<std::string> args;  // {IN}, {OUT} and {DIR} stand for the paths
    std::size_t input_size;         // of text; the input exists only when above 0
    bool output_exists;             // {OUT} holds "keep me" before the run
    int status;
    const char* out;  // standard output; ends with "..." for a prefix
    std::string err;  // standard error, {IN}, {OUT} and {DIR} replaced
    Output output;
};
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CliCase> CLI_CASES = {
    {"Help", {"-h"}, 0, false, 0, "Usage: lzpt [OPTIONS] [FILE]...\n...", "", Output::Absent},
    {"LongHelp",
     {"--help", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     0,
     "Usage: lzpt [OPTIONS] [FILE]...\n...",
     "",
     Output::Absent},
    {"Version", {"-V"}, 0, false, 0, "lzpt " LZPT_VERSION "\n", "", Output::Absent},
    {"LongVersion", {"--version"}, 0, false, 0, "lzpt " LZPT_VERSION "\n", "", Output::Absent},
    {"UnknownOption", {"-x", "{IN}"}, 1000, false, 1, "", "lzpt: unknown option '-x'\n" + USAGE, Output::Absent},
    {"UnknownInBundle", {"-9fz", "{IN}"}, 1000, false, 1, "", "lzpt: unknown option '-z'\n" + USAGE, Output::Absent},
    {"LevelZero", {"-0", "{IN}"}, 1000, false, 1, "", "lzpt: unknown option '-0'\n" + USAGE, Output::Absent},
    {"FastLevelZero", {"--fast=0", "{IN}"}, 1000, false, 1, "", "lzpt: bad --fast level '0'\n" + USAGE, Output::Absent},
    {"FastLevelTooHigh",
     {"--fast=4", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: bad --fast level '4'\n" + USAGE,
     Output::Absent},
    {"FastLevelNotANumber",
     {"--fast=x", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: bad --fast level 'x'\n" + USAGE,
     Output::Absent},
    {"FastLevelEmpty", {"--fast=", "{IN}"}, 1000, false, 1, "", "lzpt: bad --fast level ''\n" + USAGE, Output::Absent},
    {"UnknownLongOption",
     {"--fastest", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: unknown option '--fastest'\n" + USAGE,
     Output::Absent},
    {"OutputNeedsAValue",
     {"{IN}", "-o"},
     1000,
     false,
     1,
     "",
     "lzpt: option needs an argument: '-o'\n" + USAGE,
     Output::Absent},
    {"BadThreads",
     {"-T", "two", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: bad number of threads 'two'\n" + USAGE,
     Output::Absent},
    {"TooManyThreads",
     {"--threads=257", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: bad number of threads '257'\n" + USAGE,
     Output::Absent},
    {"OutputOfSeveralInputs",
     {"-o", "{OUT}", "{IN}", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: -o names the output of a single input\n" + USAGE,
     Output::Absent},
    {"OutputAndStdout",
     {"-c", "-o", "{OUT}", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: -o and -c exclude each other\n" + USAGE,
     Output::Absent},
    {"OutputWithRecursive",
     {"-r", "-o", "{OUT}", "{DIR}"},
     1000,
     false,
     1,
     "",
     "lzpt: -o names the output of a single input: not with -r\n" + USAGE,
     Output::Absent},
    {"SalvageWhilePacking",
     {"--salvage", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: --salvage is for -d and -t\n" + USAGE,
     Output::Absent},
    {"MissingInput",
     {"{IN}", "-o", "{OUT}"},
     0,
     false,
     1,
     "",
     "lzpt: cannot open '{IN}': No such file or directory\n",
     Output::Absent},
    {"DirectoryInput", {"{DIR}", "-o", "{OUT}"}, 0, false, 1, "", "lzpt: '{DIR}' is a directory\n", Output::Absent},
    {"ExplicitOutput", {"-o", "{OUT}", "{IN}"}, 1000, false, 0, "", "", Output::Holds},
    {"LongOutput", {"--output={OUT}", "{IN}"}, 1000, false, 0, "", "", Output::Holds},
    {"LongOutputApart", {"--output", "{OUT}", "{IN}"}, 1000, false, 0, "", "", Output::Holds},
    {"WholeBlocks", {"-o{OUT}", "{IN}"}, 2 * BLOCK, false, 0, "", "", Output::Holds},
    {"ExistingOutputRefused",
     {"-9", "{IN}", "-o", "{OUT}"},
     1000,
     true,
     1,
     "",
     "lzpt: '{OUT}' already exists (-f overwrites it)\n",
     Output::Untouched},
    {"ForceOverwrites", {"-f", "{IN}", "-o", "{OUT}"}, 1000, true, 0, "", "", Output::Holds},
    {"LongForms",
     {"--force", "--quiet", "--best", "--keep", "--threads=3", "{IN}", "-o", "{OUT}"},
     1000,
     true,
     0,
     "",
     "",
     Output::Holds},
    // Long options may be cut to any beginning that names one alone.
    {"AbbreviatedLongOptions",
     {"--fo", "--qui", "--be", "--thr", "2", "--out={OUT}", "{IN}"},
     1000,
     true,
     0,
     "",
     "",
     Output::Holds},
    {"AbbreviatedVersion", {"--vers"}, 0, false, 0, "lzpt " LZPT_VERSION "\n", "", Output::Absent},
    {"AbbreviatedHelp", {"--he"}, 0, false, 0, "Usage: lzpt [OPTIONS] [FILE]...\n...", "", Output::Absent},
    {"AmbiguousLongOption",
     {"--ver", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: ambiguous option '--ver' (--version, --verbose)\n" + USAGE,
     Output::Absent},
    {"AmbiguousWithAValue",
     {"--o={OUT}", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: ambiguous option '--o' (--output, --offset)\n" + USAGE,
     Output::Absent},
    {"AbbreviationNeedsAValue",
     {"{IN}", "--outp"},
     1000,
     false,
     1,
     "",
     "lzpt: option needs an argument: '--outp'\n" + USAGE,
     Output::Absent},
    {"FlagGivenAValue",
     {"--force=yes", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: option takes no argument: '--force=yes'\n" + USAGE,
     Output::Absent},
    {"LongerThanAnyOption",
     {"--forced", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: unknown option '--forced'\n" + USAGE,
     Output::Absent},
    {"OptionsRunTogether", {"-qf1T2", "-vqo", "{OUT}", "{IN}"}, 1000, true, 0, "", "", Output::Holds},
    {"OptionsAfterFiles", {"{IN}", "-o", "{OUT}", "-q", "--fast"}, 1000, false, 0, "", "", Output::Holds},
    // -b packs and restores in memory: nothing is written but its lines.
    {"BenchmarkWritesNothing", {"-b1", "-i0", "{IN}"}, 1000, false, 0, " 1#...", "", Output::Absent},
    {"BenchmarkAbbreviated", {"--ben", "-i0", "{IN}"}, 1000, false, 0, " 6#...", "", Output::Absent},
    {"BenchmarkBadLevel", {"-b10", "{IN}"}, 1000, false, 1, "", "lzpt: bad level '10'\n" + USAGE, Output::Absent},
    {"BenchmarkBadLastLevel",
     {"-b", "-e0", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: bad level '0'\n" + USAGE,
     Output::Absent},
    {"BenchmarkEndsBelowItsStart",
     {"-b7", "-e", "3", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: -e 3 ends below the level -b starts at (7)\n" + USAGE,
     Output::Absent},
    {"BenchmarkBadSeconds",
     {"-b", "-i", "x", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: bad number of seconds 'x'\n" + USAGE,
     Output::Absent},
    {"LastLevelWithoutBenchmark",
     {"-e9", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: -e and -i are for -b\n" + USAGE,
     Output::Absent},
    {"SecondsAfterBenchmarkWhileRestoring",  // the last mode counts
     {"-b", "-d", "-i0", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: -e and -i are for -b\n" + USAGE,
     Output::Absent},
    {"BenchmarkWithOutput",
     {"-b", "-o", "{OUT}", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: -o is for packing and restoring\n" + USAGE,
     Output::Absent},
    {"BenchmarkGivenAValue",
     {"--benchmark=9", "{IN}"},
     1000,
     false,
     1,
     "",
     "lzpt: option takes no argument: '--benchmark=9'\n" + USAGE,
     Output::Absent},
    {"BenchmarkMissingInput",
     {"-b", "-i0", "{IN}"},
     0,
     false,
     1,
     "",
     "lzpt: cannot open '{IN}': No such file or directory\n",
     Output::Absent},
    {"RobotWithoutList",
     {"--robot", "{IN}", "-o", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: --robot is for -l\n" + USAGE,
     Output::Absent},
    {"ExistingOutputIsADirectory",
     {"-f", "{IN}", "-o", "{DIR}"},
     1000,
     false,
     1,
     "",
     "lzpt: '{DIR}' is a directory\n",
     Output::Absent},
};

class PackCli : public testing::TestWithParam<CliCase> {
protected:
    ScratchDir dir;
    fs::path in = dir / "in.txt";
    fs::path out = dir / "out.lzpt";
};

TEST_P(PackCli, Case) {
    const CliCase& c = GetParam();
    const Bytes input = text_like(c.input_size, 1);
    if (c.input_size > 0) {
        write_file(in, input);
    }
    if (c.output_exists) {
        write_file(out, text_bytes("keep me"));
    }
    std::vector<std::string> args;
    for (const auto& a : c.args) {
        args.push_back(expand(a, in, out));
    }
    const ToolResult r = run_tool(LZPT, args);

    EXPECT_EQ(r.status, c.status);
    const std::string expected_out = lines(c.out);
    if (expected_out.ends_with("...")) {
        EXPECT_TRUE(r.out.starts_with(expected_out.substr(0, expected_out.size() - 3))) << r.out;
    } else {
        EXPECT_EQ(r.out, expected_out);
    }
    EXPECT_EQ(r.err, lines(expand(c.err, in, out)));

    switch (c.output) {
        case Output::Absent:
            EXPECT_FALSE(fs::exists(out));
            break;
        case Output::Untouched:
            EXPECT_EQ(read_file(out), text_bytes("keep me"));
            break;
        case Output::Holds:
            expect_container_of(out, input);
            break;
    }
    if (c.input_size > 0) {
        EXPECT_EQ(read_file(in), input);
    }
    EXPECT_FALSE(fs::exists(in.string() + ".lzpt")) << "only the named output is written";
}

INSTANTIATE_TEST_SUITE_P(Cases, PackCli, testing::ValuesIn(CLI_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

class PackCliFiles : public testing::Test {
protected:
    ScratchDir dir;
    fs::path in = dir / "in.txt";
    fs::path out = dir / "out.lzpt";

    // Text with a stretch of noise, so that blocks of both kinds occur.
    static Bytes mixed(std::size_t size, std::uint32_t seed) {
        Bytes input = text_like(size, seed);
        const Bytes n = noise(std::min<std::size_t>(size / 2, BLOCK + 100), seed + 1);
        std::copy(n.begin(), n.end(), input.begin() + static_cast<std::ptrdiff_t>(size / 3));
        return input;
    }
};

TEST_F(PackCliFiles, HelpListsEveryOption) {
    const ToolResult r = run_tool(LZPT, {"--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* option : {"-1 .. -9",     "--fast",
                               "--best",       "-d, --decompress",
                               "-t, --test",   "-l, --list",
                               "-c, --stdout", "-o, --output=FILE",
                               "-f, --force",  "-k, --keep",
                               "--rm",         "-r, --recursive",
                               "--salvage",    "-T, --threads=N",
                               "-q, --quiet",  "-v, --verbose",
                               "-h, --help",   "-V, --version",
                               "--robot",      "-b[N], --benchmark",
                               "-e N",         "-i N"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    // Each of them is accepted.
    write_file(in, text_like(100, 12));
    for (const char* option : {"--fast", "--best", "--force", "--keep", "--quiet", "--verbose", "--threads=2"}) {
        const ToolResult o = run_tool(LZPT, {option, "-f", utf8(in), "-o", utf8(out)});
        EXPECT_EQ(o.status, 0) << option << o.err;
    }
}

// -b: a line per file and level, in order, as the usual compressors print
// them. The sizes are those of the container lzpt writes at that level, the
// ratio plain / packed; the speeds vary, only their form is checked.
TEST_F(PackCliFiles, BenchmarkLinesGiveSizesAndRatio) {
    const Bytes input = mixed(2 * BLOCK + 300, 31);
    write_file(in, input);
    const fs::path second = dir / "second.txt";
    write_file(second, text_like(BLOCK / 2, 32));
    const ToolResult r = run_tool(LZPT, {"-b1", "-e9", "-i0", "-T2", utf8(in), utf8(second)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows;
    for (std::size_t at = 0, end = 0; (end = r.out.find(NL, at)) != std::string::npos; at = end + std::strlen(NL)) {
        rows.push_back(r.out.substr(at, end - at));
    }
    ASSERT_EQ(rows.size(), 18u) << r.out;
    // A speed: digits, a point, one digit.
    const auto speed = [](const std::string& text) {
        const std::size_t point = text.find('.');
        return point != std::string::npos && point > 0 && point + 2 == text.size() &&
               text.find_first_not_of("0123456789.") == std::string::npos;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const fs::path& file = i < 9 ? in : second;
        const int level = static_cast<int>(i % 9) + 1;
        const std::string& row = rows[i];
        SCOPED_TRACE(row);
        // " L#NAME<spaces> :  PLAIN ->  PACKED (xR.RRR),  P.P MB/s,  R.R MB/s"
        std::string head(1, ' ');
        head += std::to_string(level);
        head += '#';
        head += utf8(file);
        head += ' ';
        ASSERT_TRUE(row.starts_with(head));
        const std::size_t colon = row.find(" :", head.size() - 1);
        ASSERT_NE(colon, std::string::npos);
        EXPECT_EQ(row.find_first_not_of(' ', head.size()), colon + 1) << "spaces pad the name";
        unsigned long long plain = 0;
        unsigned long long packed_size = 0;
        char ratio[32] = {};
        char pack_speed[32] = {};
        char restore_speed[32] = {};
        int end = -1;
        ASSERT_EQ(std::sscanf(row.c_str() + colon, " :%llu ->%llu (x%31[0-9.]), %31[0-9.] MB/s, %31[0-9.] MB/s%n",
                              &plain, &packed_size, ratio, pack_speed, restore_speed, &end),
                  5);
        EXPECT_EQ(static_cast<std::size_t>(end), row.size() - colon);
        EXPECT_TRUE(speed(pack_speed) && speed(restore_speed));
        const ToolResult packed = run_tool(LZPT, {"-c", std::to_string(-level), utf8(file)});  // "-1" .. "-9"
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(plain, fs::file_size(file));
        EXPECT_EQ(packed_size, packed.out.size());
        char expected_ratio[32];
        std::snprintf(expected_ratio, sizeof expected_ratio, "%.3f",
                      static_cast<double>(fs::file_size(file)) / static_cast<double>(packed.out.size()));
        EXPECT_STREQ(ratio, expected_ratio);
    }
    // Standard input goes by its name in messages.
    const ToolResult piped = run_piped(LZPT, {"-b", "-i0"}, input);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out.starts_with(" 6#(stdin)   ")) << piped.out;
    // From a fast level, each level once (-1 and 0 are level 1, not rows of
    // their own), and without -e that level alone.
    for (const auto& [args, expected] : {std::pair{std::vector<std::string>{"--fast=3", "-b", "-e2"}, "-3#-2# 1# 2#"},
                                         std::pair{std::vector<std::string>{"--fast=3", "-b"}, "-3#"},
                                         std::pair{std::vector<std::string>{"-b", "--fast=2"}, "-2#"}}) {
        std::vector<std::string> command = args;
        command.insert(command.end(), {"-i0", utf8(second)});
        const ToolResult fast = run_tool(LZPT, command);
        ASSERT_EQ(fast.status, 0) << fast.err;
        std::string heads;
        for (std::size_t at = 0, end = 0; (end = fast.out.find(NL, at)) != std::string::npos;
             at = end + std::strlen(NL)) {
            heads += fast.out.substr(at, 3);
        }
        EXPECT_EQ(heads, expected) << fast.out;
    }
}

// Names past 260 characters (Windows' MAX_PATH) in every way lzpt and unlzpt
// take a file by name. On Windows a directory that long cannot be listed
// (-r), and says so.
TEST_F(PackCliFiles, LongPathsWork) {
    fs::path deep = dir.path();
    for (int i = 0; i < 3; ++i) {
        deep /= std::string(100, 'd');
    }
    fs::create_directories(deep);
    const fs::path file = deep / "file.txt";
    const fs::path packed = deep / "file.txt.lzpt";
    ASSERT_GT(utf8(file).size(), 300u);
    const Bytes input = mixed(BLOCK + 500, 41);
    write_file(file, input);
    for (const char* force : {"-k", "-kf"}) {  // -f: the existing one replaced
        const ToolResult r = run_tool(LZPT, {force, utf8(file)});
        ASSERT_EQ(r.status, 0) << force << ": " << r.err;
        expect_container_of(packed, input);
    }
    const fs::path back = deep / "back.txt";
    ToolResult r = run_tool(LZPT, {"-d", utf8(packed), "-o", utf8(back)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(back) == input);
    for (const char* mode : {"-t", "-l"}) {
        r = run_tool(LZPT, {mode, utf8(packed)});
        EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
    }
    r = run_tool(LZPT, {"--rm", utf8(back)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(back));
    EXPECT_TRUE(unlzpt_restore(packed, deep / "whole.txt") == padded(input));

    fs::remove(packed);
    r = run_tool(LZPT, {"-r", utf8(dir.path())});
#ifdef _WIN32
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: cannot open '" + utf8(deep) + "': " + std::strerror(ENAMETOOLONG) + "\n"));
#else
    EXPECT_EQ(r.status, 0) << r.err;
    expect_container_of(packed, input);
#endif
}

TEST_F(PackCliFiles, OutputNamingTheInputIsRefused) {
    const Bytes input = text_like(1000, 2);
    write_file(in, input);
    std::vector<fs::path> aliases = {in};
    fs::create_hard_link(in, dir / "hard.txt");
    aliases.push_back(dir / "hard.txt");
#ifndef _WIN32
    fs::create_symlink(in, dir / "soft.txt");
    aliases.push_back(dir / "soft.txt");
#endif
    for (const auto& alias : aliases) {
        for (const char* force : {"-q", "-f"}) {
            const ToolResult r = run_tool(LZPT, {force, utf8(in), "-o", utf8(alias)});
            EXPECT_EQ(r.status, 1) << alias;
            EXPECT_EQ(r.err, lines("lzpt: '" + utf8(alias) + "' is the input file itself\n"));
            EXPECT_EQ(read_file(in), input) << alias;
        }
    }
}

// A second bare name is another input, never an output: each FILE gives
// FILE.lzpt, and one that fails stops neither the others nor hides in the status.
TEST_F(PackCliFiles, SeveralInputsEachGetTheirContainer) {
    const Bytes one = mixed(3 * BLOCK + 5, 3);
    const Bytes two = text_like(777, 4);
    write_file(dir / "one", one);
    write_file(dir / "two", two);
    write_file(dir / "done.lzpt", text_bytes("keep me"));
    const ToolResult r = run_tool(LZPT, {utf8(dir / "one"), utf8(dir / "missing"), utf8(dir / "done.lzpt"),
                                         utf8(dir / "two")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: cannot open '" + utf8(dir / "missing") + "': No such file or directory\nlzpt: '" +
                           utf8(dir / "done.lzpt") + "' already ends in .lzpt (-f packs it again)\n"));
    EXPECT_EQ(read_file(dir / "one"), one);
    EXPECT_EQ(read_file(dir / "two"), two) << "a second name is not an output";
    EXPECT_EQ(read_file(dir / "done.lzpt"), text_bytes("keep me"));
    expect_container_of(dir / "one.lzpt", one);
    expect_container_of(dir / "two.lzpt", two);
    EXPECT_FALSE(fs::exists(dir / "missing.lzpt"));
    EXPECT_FALSE(fs::exists(dir / "done.lzpt.lzpt"));
}

// Every size class, every kind of level; the default output is FILE.lzpt and
// the container is the same for any number of threads. A case a level.
class PackCliLevel : public PackCliFiles, public testing::WithParamInterface<const char*> {};

TEST_P(PackCliLevel, ContainersHoldEverySizeAndAreTheSameForAnyThreads) {
    const char* const level = GetParam();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, BLOCK - 1, BLOCK, BLOCK + 1, 40 * BLOCK + 12345}) {
        const Bytes input = mixed(size, 5);
        write_file(in, input);
        SCOPED_TRACE(std::to_string(size) + " bytes at " + level);
        const ToolResult r = run_tool(LZPT, {"-f", "-T1", level, utf8(in)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        expect_container_of(dir / "in.txt.lzpt", input);
        const Bytes single = read_file(dir / "in.txt.lzpt");
        for (const char* threads : {"-T2", "-T3", "-T0"}) {
            const ToolResult t = run_tool(LZPT, {"-f", threads, level, utf8(in), "-o", utf8(out)});
            ASSERT_EQ(t.status, 0) << t.err;
            EXPECT_TRUE(read_file(out) == single) << threads << " gives another container";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PackCliLevel, testing::Values("-1", "-6", "-9", "--fast=2", "--fast=3"),
                         [](const auto& test) {
                             const std::string option = test.param;
                             return option[1] == '-' ? "Fast" + option.substr(7) : "Level" + option.substr(1);
                         });

// LZPT_CLEVEL and LZPT_NBTHREADS give the level and the threads where the
// command line does not; empty is unset, a bad value is refused where it
// would be used (the level only when packing).
TEST_F(PackCliFiles, EnvironmentGivesTheDefaults) {
    const Bytes input = mixed(3 * BLOCK, 38);
    write_file(in, input);
    std::map<std::string, Bytes> by_level;
    for (const char* level : {"-1", "-5", "-6", "-9", "--fast=2", "--fast=3"}) {
        const ToolResult r = run_tool(LZPT, {level, "-o", utf8(out), utf8(in)});
        ASSERT_EQ(r.status, 0) << r.err;
        by_level[level] = read_file(out);
        fs::remove(out);
    }
    ASSERT_FALSE(by_level["-1"] == by_level["-9"]);
    ASSERT_FALSE(by_level["-1"] == by_level["--fast=2"]);
    ASSERT_FALSE(by_level["--fast=2"] == by_level["--fast=3"]);
    const std::string bad_level = " (a level from 1 to 9, or -1 to -3 for the fast levels)\n";
    const std::string bad_threads = " (a number of threads from 0 to 256)\n";
    const struct {
        const char* level;    // LZPT_CLEVEL, empty: unset
        const char* threads;  // LZPT_NBTHREADS, empty: unset
        std::vector<std::string> args;
        const char* packed_as;  // the level of the container written; null: none
        std::string err;
    } cases[] = {
        {"1", "", {}, "-1", ""},
        {"9", "2", {}, "-9", ""},
        {"", "", {}, "-6", ""},
        {"1", "", {"-9"}, "-9", ""},
        {"9", "", {"--fast"}, "-1", ""},
        {"9", "", {"--fast=1"}, "-1", ""},
        {"9", "", {"--fast=2"}, "--fast=2", ""},
        {"-1", "", {}, "-1", ""},
        {"-2", "", {}, "--fast=2", ""},
        {"-3", "", {}, "--fast=3", ""},
        {"-3", "", {"-5"}, "-5", ""},
        {"x", "", {"-5"}, "-5", ""},
        {"", "abc", {"-T1"}, "-6", ""},
        {"", "0", {}, "-6", ""},
        {"x", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL 'x'" + bad_level},
        {"0", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL '0'" + bad_level},
        {"10", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL '10'" + bad_level},
        {" 5", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL ' 5'" + bad_level},
        {"-4", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL '-4'" + bad_level},
        {"-0", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL '-0'" + bad_level},
        {"-", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL '-'" + bad_level},
        {"--2", "", {}, nullptr, "lzpt: bad LZPT_CLEVEL '--2'" + bad_level},
        {"", "-1", {}, nullptr, "lzpt: bad LZPT_NBTHREADS '-1'" + bad_threads},
        {"", "257", {"-5"}, nullptr, "lzpt: bad LZPT_NBTHREADS '257'" + bad_threads},
        {"", "2x", {}, nullptr, "lzpt: bad LZPT_NBTHREADS '2x'" + bad_threads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LZPT_CLEVEL=") + c.level + " LZPT_NBTHREADS=" + c.threads + " " +
                     testing::PrintToString(c.args));
        const ScopedEnv level("LZPT_CLEVEL", c.level);
        const ScopedEnv threads("LZPT_NBTHREADS", c.threads);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", utf8(out), utf8(in)});
        const ToolResult r = run_tool(LZPT, args);
        EXPECT_EQ(r.status, c.packed_as != nullptr ? 0 : 1);
        EXPECT_EQ(r.err, lines(c.err));
        if (c.packed_as != nullptr) {
            EXPECT_TRUE(read_file(out) == by_level[c.packed_as]) << "not packed as " << c.packed_as;
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
        fs::remove(out);
    }
    // Restoring takes the threads, never the level.
    ASSERT_EQ(run_tool(LZPT, {"-o", utf8(out), utf8(in)}).status, 0);
    const fs::path restored = dir / "restored";
    for (const auto& [name, value, status] : {std::tuple{"LZPT_CLEVEL", "x", 0}, std::tuple{"LZPT_NBTHREADS", "1", 0},
                                              std::tuple{"LZPT_NBTHREADS", "x", 1}}) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        const ScopedEnv set(name, value);
        const ToolResult r = run_tool(LZPT, {"-d", "-o", utf8(restored), utf8(out)});
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(fs::exists(restored), status == 0);
        if (status == 0) {
            EXPECT_TRUE(read_file(restored) == input);
        } else {
            EXPECT_EQ(r.err, lines(std::string("lzpt: bad LZPT_NBTHREADS 'x'") + bad_threads));
        }
        fs::remove(restored);
    }
}

// Standard input and output, through pipes both ways and files: the
// container is the one a file gets. Past the memory bound (32 MiB), held
// blocks go to a temporary file.
TEST_F(PackCliFiles, PipesGiveTheSameContainer) {
    const fs::path piped = dir / "piped";
    for (const std::size_t size : {std::size_t{0}, 3 * BLOCK + 7, std::size_t{34} << 20}) {
        SCOPED_TRACE(size);
        const Bytes input = size > BLOCK * 100 ? noise(size, 7) : mixed(size, 7);
        write_file(in, input);
        ASSERT_EQ(run_tool(LZPT, {"-1", "-f", utf8(in)}).status, 0);
        const Bytes file = read_file(dir / "in.txt.lzpt");
        struct Way {
            const char* name;
            std::vector<std::string> args;
            Streams streams;  // a pipe where no file is named
            bool input_piped;
        };
        const Way ways[] = {
            {"pipe to pipe", {"-1"}, {}, true},
            {"- from a file to a pipe", {"-1", "-"}, {.input = in}, false},
            {"-c to a pipe", {"-1", "-c", utf8(in)}, {}, false},
            {"-c to a file", {"-1", "-c", utf8(in)}, {.output = piped}, false},
            {"-o - appending to a file",
             {"-1", "-o", "-", utf8(in)},
             {.output = piped, .opening = Streams::Opening::Append},
             false},
            {"pipe to -o", {"-1", "-", "-o", utf8(piped)}, {}, true},
        };
        for (const Way& w : ways) {
#ifdef _WIN32
            // Under wine a run on the large input takes about a second: it
            // goes the first way alone, which holds blocks in a temporary file.
            if (size > BLOCK * 100 && &w != &ways[0]) {
                continue;
            }
#endif
            SCOPED_TRACE(w.name);
            fs::remove(piped);
            const ToolResult r = run_piped(LZPT, w.args, w.input_piped ? input : Bytes{}, w.streams);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const bool to_file = !w.streams.output.empty() || w.args.back() == utf8(piped);
            EXPECT_TRUE((to_file ? read_file(piped) : Bytes(r.out.begin(), r.out.end())) == file)
                << "another container";
        }
    }
}

// A container appended to a file that holds one (lzpt -c b >> a.lzpt) makes
// them joined: -d restores one, then the other.
TEST_F(PackCliFiles, AppendedContainersAreJoined) {
    const Bytes a = mixed(2 * BLOCK + 5, 31);
    const Bytes b = text_like(BLOCK + 9, 32);
    write_file(in, a);
    ASSERT_EQ(run_tool(LZPT, {"-q", "-o", utf8(out), utf8(in)}).status, 0);
    write_file(in, b);
    const ToolResult r = run_piped(LZPT, {"-q", "-c", utf8(in)}, {},
                                   {.output = out, .opening = Streams::Opening::Append});
    ASSERT_EQ(r.status, 0) << r.err;
    const ToolResult restored = run_piped(LZPT, {"-dc", utf8(out)}, {});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(Bytes(restored.out.begin(), restored.out.end()) == concat({a, b}));
}

// Data bound for a standard stream that was closed when lzpt started fails
// the run ("Bad file descriptor"), as the null device that stands in for it
// would take everything; a closed standard error fails nothing.
TEST_F(PackCliFiles, ClosedStandardStreamsFail) {
    const Bytes input = text_like(2 * BLOCK, 14);
    write_file(in, input);
    ASSERT_EQ(run_tool(LZPT, {"-q", utf8(in)}).status, 0);
    const fs::path packed = dir / "in.txt.lzpt";
    const Bytes container = read_file(packed);
    const std::string write_error = "lzpt: cannot write '(stdout)': Bad file descriptor\n";
    const std::string read_error = "lzpt: cannot read '(stdin)': Bad file descriptor\n";
    const Streams no_stdout = {.output_closed = true};
    const Streams no_stdin = {.input_closed = true};
    struct Case {
        std::vector<std::string> args;
        Streams streams;
        bool container_piped;  // to standard input
        std::string err;
    };
    const Case cases[] = {
        {{"-c", utf8(in)}, no_stdout, false, write_error},
        {{"-d", "-c", utf8(packed)}, no_stdout, false, write_error},
        {{"-d"}, no_stdout, true, write_error},
        {{"-l", utf8(packed)}, no_stdout, false, write_error},
        {{"-l", utf8(packed), utf8(packed)}, no_stdout, false, write_error + write_error},
        {{"-V"}, no_stdout, false, write_error},
        {{"-o", utf8(out)}, no_stdin, false, read_error},
        {{"-d", "-o", utf8(out), "-"}, no_stdin, false, read_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = run_piped(LZPT, c.args, c.container_piped ? container : Bytes{}, c.streams);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, lines(c.err));
        EXPECT_FALSE(fs::exists(out));
    }
    // Standard input and error closed: packing a named file to standard
    // output needs neither.
    const ToolResult r = run_piped(LZPT, {"-c", utf8(in)}, {},
                                   {.output = out, .input_closed = true, .error_closed = true});
    EXPECT_EQ(r.status, 0);
    expect_container_of(out, input);
}

// Standard input or output that is the very file at the other end is refused
// as a named one is, even with -f, before anything is written.
TEST_F(PackCliFiles, StandardStreamNamingTheInputIsRefused) {
    const Bytes input = text_like(3 * BLOCK, 15);
    write_file(in, input);
    ASSERT_EQ(run_tool(LZPT, {"-q", utf8(in)}).status, 0);
    const fs::path packed = dir / "in.txt.lzpt";
    const Bytes container = read_file(packed);
    using enum Streams::Opening;
    struct Case {
        const char* line;  // as a shell would run it
        std::vector<std::string> args;
        Streams streams;
        std::string refused;
    };
    const Case cases[] = {
        {"-d -f -o in.txt.lzpt - < in.txt.lzpt",
         {"-d", "-f", "-o", utf8(packed), "-"},
         {.input = packed},
         utf8(packed)},
        {"-f -o in.txt - < in.txt", {"-f", "-o", utf8(in), "-"}, {.input = in}, utf8(in)},
        {"-f -c in.txt 1<> in.txt", {"-f", "-c", utf8(in)}, {.output = in, .opening = InPlace}, "(stdout)"},
        {"-f -c - < in.txt 1<> in.txt", {"-f", "-c", "-"}, {.input = in, .output = in, .opening = InPlace}, "(stdout)"},
        {"-d -f -c in.txt.lzpt 1<> in.txt.lzpt",
         {"-d", "-f", "-c", utf8(packed)},
         {.output = packed, .opening = InPlace},
         "(stdout)"},
        {"-d -f -c in.txt.lzpt >> in.txt.lzpt",
         {"-d", "-f", "-c", utf8(packed)},
         {.output = packed, .opening = Append},
         "(stdout)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ToolResult r = run_piped(LZPT, c.args, {}, c.streams);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, lines("lzpt: '" + c.refused + "' is the input file itself\n"));
        EXPECT_TRUE(read_file(in) == input);
        EXPECT_TRUE(read_file(packed) == container);
    }
}

// The null device is no terminal: packed data goes there without -f, and
// standard input read from it is an empty input.
TEST_F(PackCliFiles, NullDeviceIsNoTerminal) {
#ifdef _WIN32
    const fs::path null_device = "NUL";
#else
    const fs::path null_device = "/dev/null";
#endif
    write_file(in, text_like(1000, 10));
    ToolResult r = run_piped(LZPT, {"-c", utf8(in)}, {}, {.output = null_device});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run_piped(LZPT, {}, {}, {.input = null_device});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    write_file(out, Bytes(r.out.begin(), r.out.end()));
    expect_container_of(out, {});
}

// Names with blanks, characters the shells treat specially and characters
// beyond any ANSI code page: packed to FILE.lzpt and restored from it, with
// the input removed each time.
TEST_F(PackCliFiles, OddNamesRoundTrip) {
    const Bytes input = mixed(2 * BLOCK + 1, 16);
    for (const char8_t* name : {u8"a & b; ^(1) $x.txt", u8"архив-アーカイブ.txt"}) {
        const fs::path plain = dir.path() / fs::path(name);
        const fs::path packed = dir.path() / fs::path(std::u8string(name) + u8".lzpt");
        SCOPED_TRACE(utf8(plain));
        write_file(plain, input);
        ToolResult r = run_piped(LZPT, {"--rm", utf8(plain)}, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(plain));
        expect_container_of(packed, input);
        r = run_piped(LZPT, {"-d", "--rm", utf8(packed)}, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(packed));
        EXPECT_TRUE(fs::exists(plain) && read_file(plain) == input);
    }
}

TEST_F(PackCliFiles, DoubleDashEndsOptions) {
    const Bytes input = text_like(BLOCK, 5);
    write_file(dir / "-f", input);
    const ToolResult r = run_piped(LZPT, {"--", "-f"}, {}, {.directory = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_container_of(dir / "-f.lzpt", input);
}

// lzpt -c a b writes a's container, then b's: joined containers, into a file
// (the first seekable at its start, the next not) or a pipe alike. A missing
// input between them fails the run and leaves the others joined; unlzpt
// restores the first.
TEST_F(PackCliFiles, SeveralInputsToStandardOutputAreJoined) {
    const Bytes a = mixed(2 * BLOCK + 7, 35);
    const Bytes b = text_like(BLOCK + 1, 36);
    const Bytes c = text_like(100, 37);
    write_file(dir / "a", a);
    write_file(dir / "b", b);
    write_file(dir / "c", c);
    const fs::path joined = dir / "abc.lzpt";
    for (const bool to_file : {true, false}) {
        SCOPED_TRACE(to_file ? "into a file" : "into a pipe");
        fs::remove(joined);
        const std::vector<std::string> args = {"-c", utf8(dir / "a"), utf8(dir / "missing"), utf8(dir / "b"),
                                               utf8(dir / "c")};
        const ToolResult r = run_piped(LZPT, args, {}, {.output = to_file ? joined : fs::path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, lines("lzpt: cannot open '" + utf8(dir / "missing") + "': No such file or directory\n"));
        if (!to_file) {
            write_file(joined, Bytes(r.out.begin(), r.out.end()));
        }
        const ToolResult restored = run_piped(LZPT, {"-dc", utf8(joined)}, {});
        EXPECT_EQ(restored.status, 0) << restored.err;
        EXPECT_TRUE(Bytes(restored.out.begin(), restored.out.end()) == concat({a, b, c}));
        EXPECT_TRUE(unlzpt_restore(joined, dir / "first") == padded(a)) << "unlzpt restores the first";
        fs::remove(dir / "first");
        EXPECT_FALSE(fs::exists(dir / "a.lzpt"));
    }
}

// -r packs every regular file below a directory, next to itself, a
// directory at a time in name order, and leaves the containers there alone;
// -t, -l and -d take the containers below. Symbolic links are not followed
// and, like special files, named and skipped (status 0; not with -q).
TEST_F(PackCliFiles, RecursiveTakesEveryRegularFileBelow) {
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(tree / "empty");
    const std::vector<std::pair<fs::path, Bytes>> files = {
        {tree / "a", mixed(2 * BLOCK + 3, 40)},
        {tree / "sub" / "b", text_like(1000, 41)},
        {tree / "sub" / "deeper" / "c", Bytes{}},
        {tree / "z", text_like(BLOCK, 42)},
    };
    for (const auto& [path, bytes] : files) {
        write_file(path, bytes);
    }
    write_file(tree / "old.lzpt", text_bytes("not packed again"));
    std::string skipped;
#ifndef _WIN32
    fs::create_symlink("../a", tree / "sub" / "link");
    fs::create_directory_symlink("sub", tree / "dirlink");
    ASSERT_EQ(mkfifo((tree / "fifo").c_str(), 0600), 0);
    skipped = "lzpt: '" + utf8(tree / "dirlink") + "' is a symbolic link: skipped\nlzpt: '" + utf8(tree / "fifo") +
              "' is not a regular file: skipped\nlzpt: '" + utf8(tree / "sub" / "link") +
              "' is a symbolic link: skipped\n";
#endif
    ToolResult r = run_tool(LZPT, {"-r", utf8(tree)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, lines(skipped));
    for (const auto& [path, bytes] : files) {
        expect_container_of(path.string() + ".lzpt", bytes);
    }
    EXPECT_EQ(read_file(tree / "old.lzpt"), text_bytes("not packed again"));
    EXPECT_FALSE(fs::exists(tree / "old.lzpt.lzpt"));
    EXPECT_FALSE(fs::exists(tree / "sub" / "link.lzpt"));
    EXPECT_FALSE(fs::exists(tree / "fifo.lzpt"));
    write_file(tree / "old.lzpt", {});  // a container no more, which -t and -l then name

    // -q says nothing of what it skips; -c joins the containers in the walk's order.
    r = run_piped(LZPT, {"-rcq", utf8(tree / "sub"), utf8(tree / "z")}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    write_file(dir / "joined.lzpt", Bytes(r.out.begin(), r.out.end()));
    r = run_piped(LZPT, {"-dc", utf8(dir / "joined.lzpt")}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == concat({files[1].second, files[2].second, files[3].second}));

    r = run_tool(LZPT, {"-tq", "-r", utf8(tree)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: '" + utf8(tree / "old.lzpt") + "' is not an LZPT container\n"));
    fs::remove(tree / "old.lzpt");
    r = run_tool(LZPT, {"-lq", "--recursive", utf8(tree)});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& [path, bytes] : files) {
        EXPECT_NE(r.out.find("  " + utf8(path) + ".lzpt" + NL), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("(totals)"), std::string::npos) << r.out;

    for (const auto& [path, bytes] : files) {
        fs::remove(path);
    }
    r = run_tool(LZPT, {"-d", "-r", "--rm", utf8(tree)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, lines(skipped));
    for (const auto& [path, bytes] : files) {
        EXPECT_TRUE(read_file(path) == bytes) << path;
        EXPECT_FALSE(fs::exists(path.string() + ".lzpt"));
    }

    // Without -r a directory is refused; a file named beside one is taken as it is.
    r = run_tool(LZPT, {"-q", utf8(tree), utf8(tree / "a")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: '" + utf8(tree) + "' is a directory\n"));
    expect_container_of(tree / "a.lzpt", files[0].second);
    EXPECT_FALSE(fs::exists(tree / "z.lzpt"));
}

#ifdef _WIN32
// cmd.exe passes wildcards on as they are: lzpt expands them itself, as the
// Windows ports of the usual tools do; one that matches nothing is named.
TEST_F(PackCliFiles, WildcardsAreExpandedOnWindows) {
    const Bytes a = text_like(1000, 43);
    const Bytes b = mixed(BLOCK + 1, 44);
    write_file(dir / "a.txt", a);
    write_file(dir / "B.TXT", b);
    write_file(dir / "c.log", text_like(10, 45));
    const std::string d = utf8(dir.path()) + "\\";
    ToolResult r = run_tool(LZPT, {d + "*.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    expect_container_of(dir / "a.txt.lzpt", a);
    expect_container_of(dir / "B.TXT.lzpt", b);
    EXPECT_FALSE(fs::exists(dir / "c.log.lzpt"));
    fs::remove(dir / "a.txt");
    fs::remove(dir / "B.TXT");
    r = run_tool(LZPT, {"-d", d + "?.*.lzpt", d + "*.none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines("lzpt: cannot open '" + d + "*.none': Invalid argument\n"));
    EXPECT_TRUE(read_file(dir / "a.txt") == a);
    EXPECT_TRUE(read_file(dir / "B.TXT") == b);
}
#endif

#ifndef _WIN32

// The output takes the input's permission bits and times; --rm removes the
// input only once the output is complete.
TEST_F(PackCliFiles, ModeAndTimesAreKept) {
    struct Case {
        mode_t mode;
        bool remove;
    };
    for (const Case c : {Case{0600, false}, Case{0640, true}, Case{0444, false}, Case{0755, false}}) {
        SCOPED_TRACE(std::to_string(c.mode));
        const Bytes input = text_like(2 * BLOCK + 3, 6);
        fs::remove(in);
        write_file(in, input);
        ASSERT_EQ(chmod(in.c_str(), c.mode), 0);
        const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
        ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), times, 0), 0);
        std::vector<std::string> args = {"-f", utf8(in)};
        if (c.remove) {
            args.insert(args.begin(), "--rm");
        }
        // umask 0: the creation mode is what lzpt asks for.
        const ToolResult r = run_tool(LZPT, args, "umask 0; ");
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat((dir / "in.txt.lzpt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(fs::exists(in), !c.remove);
        expect_container_of(dir / "in.txt.lzpt", input);
    }
}

// Programs that share one standard output ({ lzpt -c a; lzpt -c b; } > j)
// write one container after the other: each leaves the file's position at
// its container's end, the first having gone back for its header.
TEST_F(PackCliFiles, SharedStandardOutputGetsJoinedContainers) {
    const Bytes a = mixed(3 * BLOCK + 1, 33);
    const Bytes b = text_like(BLOCK / 2, 34);
    write_file(dir / "a", a);
    write_file(dir / "b", b);
    const std::string lzpt = quoted(LZPT.string());
    const ToolResult r = run_tool("sh", {"-c", "cd " + quoted(dir.path().string()) + " && { " + lzpt + " -c a; " +
                                                   lzpt + " -c b; } > j && " + lzpt + " -dc j > ab"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "ab") == concat({a, b}));
}

// Packed data goes to a terminal only with -f (a pseudo-terminal from script(1)).
TEST_F(PackCliFiles, PackedDataIsNotWrittenToATerminal) {
    if (run_tool("sh", {"-c", "command -v script"}).status != 0) {
        GTEST_SKIP() << "no script(1) here";
    }
    write_file(in, text_like(1000, 10));
    std::string cmd = "script -qec ";
    cmd += quoted(quoted(LZPT.string()) + " -c " + quoted(in.string()));
    cmd += " /dev/null";
    const ToolResult r = run_tool("sh", {"-c", cmd});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("lzpt: packed data not written to a terminal (-f forces it)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TPZL"), std::string::npos) << "packed data reached the terminal";
}

TEST_F(PackCliFiles, NonRegularInputNeedsAnOutput) {
    const ToolResult r = run_tool(LZPT, {"/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lzpt: '/dev/null' is not a regular file (name an output with -o, or use -c)\n");
    EXPECT_FALSE(fs::exists("/dev/null.lzpt"));
    const ToolResult c = run_tool(LZPT, {"-c", "/dev/null"});
    EXPECT_EQ(c.status, 0) << c.err;
}

// A size limit is an ordinary write error (SIGXFSZ is ignored), and the
// output is removed.
TEST_F(PackCliFiles, SizeLimitIsAWriteErrorAndTheOutputIsRemoved) {
    write_file(in, noise(3 * BLOCK, 6));  // stored blocks: the container outgrows 100 KiB
    const ToolResult r = run_tool(LZPT, {utf8(in), "-o", utf8(out)}, "ulimit -f 200; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lzpt: cannot write '" + out.string() + "': File too large\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PackCliFiles, ReadErrorRemovesARegularOutputOnly) {
    // Reading a directory opened as a file fails (EISDIR) on /proc's own
    // files that refuse reads; a private pipe that is closed early stands in
    // for a failing input here: the output of a read error is removed.
    const fs::path device = dir / "null";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "needs root";
    // /proc/self/mem cannot be read at offset 0: a read error.
    ToolResult r = run_tool(LZPT, {"/proc/self/mem", "-o", utf8(out)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lzpt: cannot read '/proc/self/mem': Input/output error\n");
    EXPECT_FALSE(fs::exists(out));

    // A private node with the numbers of /dev/null, so the system's own is never at risk.
    r = run_tool(LZPT, {"-f", "/proc/self/mem", "-o", utf8(device)});
    EXPECT_EQ(r.status, 1);
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0) << "the device node was removed";
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A private link to /proc/self/fd/1, as /dev/stdout is: written through,
    // never removed, nor is what it points at.
    const fs::path link = dir / "stdout";
    fs::create_symlink("/proc/self/fd/1", link);
    const fs::path redirected = dir / "redirected";
    const std::string lzpt = quoted(LZPT.string());
    const std::string link_q = quoted(link.string());
    const std::string file_q = quoted(redirected.string());
    r = run_tool("sh", {"-c", join({lzpt, " -f /proc/self/mem -o ", link_q, " > ", file_q, " 2>/dev/null; s=$?; [ -L ",
                                    link_q, " ] && [ -f ", file_q, " ] && exit $s; exit 99"})});
    EXPECT_EQ(r.status, 1) << "99: the link or the file behind it was removed";
    write_file(in, text_like(5000, 11));
    r = run_tool("sh", {"-c", join({lzpt, " -f ", quoted(in.string()), " -o ", link_q, " > ", file_q})});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    expect_container_of(redirected, text_like(5000, 11));
}

// SIGINT, SIGTERM and SIGHUP in the middle of a job remove the unfinished
// output, and the process ends as the signal ends it. The input is a pipe
// held open, so the job cannot finish before the signal.
TEST_F(PackCliFiles, SignalRemovesTheUnfinishedOutput) {
    write_file(dir / "data", text_like(5 * BLOCK, 8));
    struct Case {
        const char* signal;
        int status;
    };
    for (const Case c : {Case{"TERM", 143}, Case{"INT", 130}, Case{"HUP", 129}}) {
        for (const char* threads : {"-T1", "-T2"}) {
            SCOPED_TRACE(std::string(c.signal) + " " + threads);
            fs::remove(out);
            std::string script = "cd " + quoted(dir.path().string());
            script += " && rm -f fifo && mkfifo fifo || exit 99; env --default-signal=INT,TERM,HUP ";
            script += quoted(LZPT.string());
            script += std::string(" ") + threads + " -o out.lzpt fifo 2>lzpt.err & pid=$!; exec 3>fifo; cat data >&3; ";
            // The output exists once lzpt has read the first block; polled, never slept on.
            script += std::string("while [ ! -e out.lzpt ] && kill -0 $pid; do :; done; kill -") + c.signal;
            script += " $pid; wait $pid; s=$?; exec 3>&-; exit $s";
            const ToolResult r = run_tool("sh", {"-c", script});
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_TRUE(read_file(dir / "lzpt.err").empty()) << "lzpt printed something";
            EXPECT_FALSE(fs::exists(out)) << "the unfinished output is left behind";
        }
    }
}

// With -f, a symbolic link at the output's name is replaced by a new file,
// guarded as any output; what it points at is never written, whether the run
// succeeds or fails. (A link to a device or to standard output is written
// through: ReadErrorRemovesARegularOutputOnly.)
TEST_F(PackCliFiles, ForceReplacesASymbolicLinkNeverItsTarget) {
    const Bytes input = mixed(3 * BLOCK + 10, 13);
    write_file(in, input);
    ASSERT_EQ(run_tool(LZPT, {"-q", utf8(in), "-o", utf8(dir / "good.lzpt")}).status, 0);
    // The same container with its last block damaged: -d fails at block 2.
    Bytes damaged = read_file(dir / "good.lzpt");
    const std::uint32_t toc_offset = get_le32(damaged.data() + 8);
    damaged[get_le32(damaged.data() + toc_offset + std::size_t{2} * LZPT_TOC_ENTRY_SIZE) + 100] ^= 0x55;
    write_file(dir / "bad.lzpt", damaged);
    const fs::path precious = dir / "precious";
    const fs::path link = dir / "link";
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the output is `link`
        const char* target;             // what the link names, in the scratch directory
        int status;
        const Bytes* holds;  // what `link` is then, a regular file; null: nothing
    };
    const Case cases[] = {
        {"pack", {"-f", utf8(in), "-o", utf8(link)}, "precious", 0, nullptr},
        {"pack over a dangling link", {"-f", utf8(in), "-o", utf8(link)}, "nowhere", 0, nullptr},
        {"restore", {"-d", "-f", utf8(dir / "good.lzpt"), "-o", utf8(link)}, "precious", 0, &input},
        {"failing restore", {"-d", "-f", utf8(dir / "bad.lzpt"), "-o", utf8(link)}, "precious", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(precious, text_bytes("x\n"));
        fs::remove(link);
        fs::create_symlink(c.target, link);
        const ToolResult r = run_tool(LZPT, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(read_file(precious), text_bytes("x\n")) << "written through the link";
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the failed output is left";
        } else {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
            if (c.holds != nullptr) {
                EXPECT_TRUE(read_file(link) == *c.holds);
            } else {
                expect_container_of(link, input);
            }
        }
    }
}

// A sanitizer's runtime owns the allocator, which a preloaded one would fight.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With allocations failing from a size on (a preloaded allocator), a run
// either succeeds or says "out of memory" and leaves no output; it never
// aborts.
TEST_F(PackCliFiles, OutOfMemoryIsReportedAndTheOutputRemoved) {
    const Bytes input = mixed(6 * BLOCK + 9, 9);
    write_file(in, input);
    bool failed_once = false;
    for (const char* level : {"-1", "-6", "-9"}) {
        for (const char* threads : {"-T1", "-T2"}) {
            for (const std::size_t above : {std::size_t{4096}, std::size_t{70000}, std::size_t{140000},
                                            std::size_t{300000}, std::size_t{700000}, std::size_t{2000000}}) {
                SCOPED_TRACE(std::string(level) + " " + threads + " " + std::to_string(above));
                fs::remove(out);
                const ToolResult r = run_tool(LZPT, {level, threads, utf8(in), "-o", utf8(out)},
                                              "LD_PRELOAD='" + std::string(FAIL_ALLOC_PATH) +
                                                  "' LZPT_FAIL_ALLOC_ABOVE=" + std::to_string(above) + " ");
                if (r.status == 0) {
                    EXPECT_EQ(r.err, "");
                    expect_container_of(out, input);
                } else {
                    failed_once = true;
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(r.err, "lzpt: out of memory\n");
                    EXPECT_FALSE(fs::exists(out));
                }
            }
        }
    }
    EXPECT_TRUE(failed_once) << "no allocation ever failed: the test tests nothing";
}
#endif

#endif

#ifdef _WIN32

// The output takes its input's modification time, to the second as the C
// library sets it, packing and restoring; --rm removes the input once the
// output is complete.
TEST_F(PackCliFiles, TimeIsKept) {
    const Bytes input = text_like(2 * BLOCK + 3, 6);
    write_file(in, input);
    const auto stamp = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(in)) - std::chrono::hours(24 * 400);
    fs::last_write_time(in, stamp);
    ToolResult r = run_tool(LZPT, {"--rm", utf8(in)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(in));
    const fs::path packed = dir / "in.txt.lzpt";
    expect_container_of(packed, input);
    EXPECT_TRUE(fs::last_write_time(packed) == stamp);

    fs::last_write_time(packed, stamp - std::chrono::hours(1));
    r = run_tool(LZPT, {"-d", "--rm", utf8(packed)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(packed));
    EXPECT_TRUE(read_file(in) == input);
    EXPECT_TRUE(fs::last_write_time(in) == stamp - std::chrono::hours(1));
}

// Ctrl+C or Ctrl+Break on lzpt's console in the middle of a job removes the
// unfinished output, and the process ends with STATUS_CONTROL_C_EXIT, as it
// ends without a handler. The input is a pipe held open, so the job cannot
// finish before the event. lzpt runs on a pseudo console of its own, where a
// helper attached to it generates the event as a key press would.
class ConsoleInterrupt : public PackCliFiles, public testing::WithParamInterface<const char*> {};

TEST_P(ConsoleInterrupt, RemovesTheUnfinishedOutput) {
    const char* const event = GetParam();
    if (!own_console_supported()) {
        GTEST_SKIP() << "no pseudo console here (Windows 10 1809 and later have one)";
    }
    const Bytes data = text_like(5 * BLOCK, 8);
    for (const char* threads : {"-T1", "-T2"}) {
        SCOPED_TRACE(threads);
        fs::remove(out);
        Child lzpt(LZPT, {threads, "-o", utf8(out), "-"}, {.own_console = true});
        ASSERT_TRUE(lzpt.write_input(data));
        // The output exists once lzpt has read the first block; polled, never slept on.
        while (!fs::exists(out) && lzpt.running()) {
        }
        ASSERT_TRUE(lzpt.running()) << "lzpt ended before the event";
        const ToolResult sent = run_piped(CONSOLE_INTERRUPT_PATH, {std::to_string(lzpt.id()), event}, {});
        if (sent.status == 3 && running_under_wine()) {
            // wine 8 answers GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) with
            // ERROR_INVALID_HANDLE; the event never reaches the program.
            GTEST_SKIP() << "wine does not generate this event: " << sent.err;
        }
        ASSERT_EQ(sent.status, 0) << sent.err;
        ASSERT_TRUE(lzpt.ended_within(60)) << "the event did not end lzpt";
        const ToolResult r = lzpt.wait();
        EXPECT_EQ(static_cast<unsigned>(r.status), 0xC000013AU) << "not STATUS_CONTROL_C_EXIT";
        EXPECT_EQ(r.out + r.err, "") << "lzpt printed something";
        EXPECT_FALSE(fs::exists(out)) << "the unfinished output is left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleInterrupt, testing::Values("c", "break"),
                         [](const auto& test) { return std::string(test.param[0] == 'c' ? "CtrlC" : "CtrlBreak"); });

#endif

}  // namespace
