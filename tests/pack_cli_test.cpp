// End to end: the built lzpt on real files, and its containers through unlzpt.
#include "lzpt_codec.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/run_tool.h"
#include "support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

using namespace lzpt_test;
namespace fs = std::filesystem;

namespace {

const fs::path LZPT = LZPT_PATH;
const fs::path UNLZPT = UNLZPT_PATH;
// Goes out after the error line when the arguments themselves are wrong; a missing input or an
// existing output gives its one line without it.
const std::string USAGE = "Usage: lzpt [-1..-9] [-f] [-q] INPUT [OUTPUT]\n";
constexpr std::size_t BLOCK = LZPT_BLOCK_SIZE;

// `text` with {IN} and {OUT} replaced by the paths.
std::string expand(std::string text, const fs::path& in, const fs::path& out) {
    // The deduced pairs hold a `const char*` and a string, so strlen gives the placeholder's
    // length. The search goes on behind the inserted path, so a path that holds its own
    // placeholder is not expanded again without end.
    for (const auto& [name, path] : {std::pair{"{OUT}", out.string()}, std::pair{"{IN}", in.string()}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + path.size())) {
            text.replace(at, std::strlen(name), path);
        }
    }
    return text;
}

// Runs unlzpt and gives back what it wrote. The function returns a value, so it cannot use a fatal
// ASSERT: a failed run is recorded by EXPECT, and a missing file becomes empty bytes for the
// caller to compare.
Bytes restore(const fs::path& container, const fs::path& restored) {
    const ToolResult r = run_tool(UNLZPT, {container.string(), restored.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return fs::exists(restored) ? read_file(restored) : Bytes{};
}

// The state of {OUT} after the run: no file there, still the "keep me" put there before, or a
// container that unlzpt turns back into the input with its zero padding.
enum class Output { Absent, Untouched, Restores };

struct CliCase {
    const char* name;
    std::vector<std::string> args;  // {IN} and {OUT} stand for the paths
    std::size_t input_size;         // of text; the input exists only when above 0
    bool output_exists;             // {OUT} holds "keep me" before the run
    int status;
    const char* out;  // standard output; ends with "..." for a prefix
    // Matched whole, so an unexpected extra line fails the case. Only this text and the arguments
    // go through expand(); `out` is compared without it, so a placeholder there would stay
    // literal.
    std::string err;  // standard error, {IN} and {OUT} replaced
    Output output;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in failures instead
// of the struct's raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Fits 1,000-byte inputs only: 65536 - 1000 = 64536. A case with another input size needs its own
// line.
const char* const PADDED_1000 = "lzpt: '{IN}' padded with 64536 zero bytes; it restores to 65536 bytes\n";

// USAGE is a std::string built at start-up, and objects in one source file are initialised in the
// order of their definitions, so it has to stand above this table.
const std::vector<CliCase> CLI_CASES = {
    {"Help", {"-h"}, 0, false, 0, "Usage: lzpt [OPTIONS] INPUT [OUTPUT]\n...", "", Output::Absent},
    {"LongHelp",
     {"--help", "{IN}", "{OUT}"},
     1000,
     false,
     0,
     "Usage: lzpt [OPTIONS] INPUT [OUTPUT]\n...",
     "",
     Output::Absent},
    {"Version", {"-V"}, 0, false, 0, "lzpt " LZPT_VERSION "\n", "", Output::Absent},
    {"LongVersion", {"--version"}, 0, false, 0, "lzpt " LZPT_VERSION "\n", "", Output::Absent},
    {"NoInput", {}, 0, false, 1, "", "lzpt: no input file\n" + USAGE, Output::Absent},
    {"OnlyOptions", {"-9", "-f"}, 0, false, 1, "", "lzpt: no input file\n" + USAGE, Output::Absent},
    {"UnknownOption",
     {"-x", "{IN}", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: unknown option '-x'\n" + USAGE,
     Output::Absent},
    {"UnknownInBundle",
     {"-9fz", "{IN}", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: unknown option '-z'\n" + USAGE,
     Output::Absent},
    {"LevelZero", {"-0", "{IN}", "{OUT}"}, 1000, false, 1, "", "lzpt: unknown option '-0'\n" + USAGE, Output::Absent},
    {"UnknownLongOption",
     {"--fast", "{IN}", "{OUT}"},
     1000,
     false,
     1,
     "",
     "lzpt: unknown option '--fast'\n" + USAGE,
     Output::Absent},
    {"ThirdFile",
     {"{IN}", "{OUT}", "more"},
     1000,
     false,
     1,
     "",
     "lzpt: unexpected argument 'more'\n" + USAGE,
     Output::Absent},
    {"MissingInput", {"{IN}", "{OUT}"}, 0, false, 1, "", "lzpt: cannot open '{IN}'\n", Output::Absent},
    {"PaddingLine", {"{IN}", "{OUT}"}, 1000, false, 0, "", PADDED_1000, Output::Restores},
    {"QuietDropsThePaddingLine", {"-q", "{IN}", "{OUT}"}, 1000, false, 0, "", "", Output::Restores},
    {"WholeBlocksNeedNoPadding", {"{IN}", "{OUT}"}, 2 * BLOCK, false, 0, "", "", Output::Restores},
    {"ExistingOutputRefused",
     {"-9", "{IN}", "{OUT}"},
     1000,
     true,
     1,
     "",
     "lzpt: '{OUT}' already exists (-f overwrites it)\n",
     Output::Untouched},
    {"ForceOverwrites", {"-f", "{IN}", "{OUT}"}, 1000, true, 0, "", PADDED_1000, Output::Restores},
    {"OptionsRunTogether", {"-qf1", "{IN}", "{OUT}"}, 1000, true, 0, "", "", Output::Restores},
    {"OptionsAfterFiles", {"{IN}", "{OUT}", "-q"}, 1000, false, 0, "", "", Output::Restores},
};

class PackCli : public testing::TestWithParam<CliCase> {
protected:
    // Declared before the paths, whose initialisers use it. GoogleTest makes a new fixture for
    // each case, so no case sees another's files.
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
        // The three dots are a marker of the table and not output: they are cut off before the
        // prefix is compared.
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
        case Output::Restores: {
            Bytes expected = input;
            // Rounds up to whole blocks: 1,000 bytes become one block, while 2 * BLOCK stays as it
            // is and gets no zeros.
            expected.resize((input.size() + BLOCK - 1) / BLOCK * BLOCK, 0);
            EXPECT_TRUE(restore(out, dir / "restored") == expected) << "restored bytes differ";
            break;
        }
    }
    // Holds for refused and successful runs alike: packing must leave its input as it was.
    if (c.input_size > 0) {
        EXPECT_EQ(read_file(in), input);
    }
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PackCli, testing::ValuesIn(CLI_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

class PackCliFiles : public testing::Test {
protected:
    ScratchDir dir;
    fs::path in = dir / "in.txt";
    fs::path out = dir / "out.lzpt";
};

TEST_F(PackCliFiles, OutputNamingTheInputIsRefused) {
    const Bytes input = text_like(1000, 2);
    write_file(in, input);
    std::vector<fs::path> aliases = {in};
    // A hard link is the same file under an unrelated name, so comparing the two paths as text
    // would not find it out.
    fs::create_hard_link(in, dir / "hard.txt");
    aliases.push_back(dir / "hard.txt");
#ifndef _WIN32
    fs::create_symlink(in, dir / "soft.txt");
    aliases.push_back(dir / "soft.txt");
#endif
    for (const auto& alias : aliases) {
        // The alias exists already, yet the run without -f must name the input file and not
        // complain of an existing output; with -f the refusal must still hold, or the input would
        // be overwritten.
        for (const char* force : {"-q", "-f"}) {
            const ToolResult r = run_tool(LZPT, {force, in.string(), alias.string()});
            EXPECT_EQ(r.status, 1) << alias;
            EXPECT_EQ(r.err, lines("lzpt: '" + alias.string() + "' is the input file itself\n"));
            EXPECT_EQ(read_file(in), input) << alias;
        }
    }
}

// Every size class of input, through both tools: the restored file is the
// input followed by the zero padding, and OUTPUT defaults to INPUT.lzpt.
TEST_F(PackCliFiles, RoundTripsThroughUnlzpt) {
    // No block at all, the least input, one byte either side of a block's end, the exact block,
    // and a longer input that ends in a partly filled fourth block.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 12345}) {
        // Text with a stretch of noise, so that blocks of both kinds occur.
        Bytes input = text_like(size, 3);
        // The noise starts at a third and is at most half the size long, so it fits for each size,
        // 0 and 1 included. For the largest, 208,953 bytes, it covers 69,651 to 135,287: it starts
        // inside block 1 and ends inside block 2.
        const Bytes n = noise(std::min<std::size_t>(size / 2, BLOCK + 100), 4);
        std::copy(n.begin(), n.end(), input.begin() + static_cast<std::ptrdiff_t>(size / 3));
        write_file(in, input);
        for (const char* level : {"-1", "-6", "-9"}) {
            SCOPED_TRACE(std::to_string(size) + " bytes at " + level);
            // The -f lets the second and third level replace the first one's in.txt.lzpt; the -q
            // drops the padding line, so that silence can be expected below.
            const ToolResult r = run_tool(LZPT, {"-q", "-f", level, in.string()});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out + r.err, "");
            Bytes expected = input;
            expected.resize((size + BLOCK - 1) / BLOCK * BLOCK, 0);
            EXPECT_TRUE(restore(dir / "in.txt.lzpt", dir / "restored") == expected) << "restored bytes differ";
        }
    }
}

#ifndef _WIN32

TEST_F(PackCliFiles, DoubleDashEndsOptions) {
    const Bytes input = text_like(BLOCK, 5);
    write_file(dir / "-f", input);
    // The third argument is put before the command in the shell. Changing directory lets the file
    // be named by a bare "-f"; with its full path it would not look like an option.
    const ToolResult r = run_tool(LZPT, {"--", "-f"}, "cd '" + dir.path().string() + "' && ");
    EXPECT_EQ(r.status, 0) << r.err;
    // The input is exactly one block, so the restored bytes equal it with no padding to add.
    EXPECT_EQ(restore(dir / "-f.lzpt", dir / "restored"), input);
}

TEST_F(PackCliFiles, RefusedWriteIsReportedAndTheOutputRemoved) {
    write_file(in, noise(3 * BLOCK, 6));  // stored blocks: the container outgrows 100 KiB
    // With XFSZ ignored, which the started program inherits, a write over the limit fails with an
    // error instead of killing lzpt. POSIX sh counts the limit in units of 512 bytes: 200 of them
    // are 102,400 bytes, less than three stored blocks.
    const ToolResult r = run_tool(LZPT, {in.string(), out.string()}, "trap '' XFSZ; ulimit -f 200; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lzpt: cannot write '" + out.string() + "'\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PackCliFiles, ReadErrorRemovesARegularOutputOnly) {
    // A directory opens as a stream on this platform, and reading it fails.
    const fs::path unreadable = dir / "a-directory";
    fs::create_directory(unreadable);
    ToolResult r = run_tool(LZPT, {unreadable.string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lzpt: cannot read '" + unreadable.string() + "'\n");
    EXPECT_FALSE(fs::exists(out));

    // A private node with the numbers of /dev/null, so the system's own is never at risk.
    const fs::path device = dir / "null";
    // Making a device node takes privileges. This comes after the checks on the regular output, so
    // those run for an ordinary user too.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "needs root";
    // The node exists already, so without -f the run would end at the refusal to overwrite and
    // never reach the read error.
    r = run_tool(LZPT, {"-f", unreadable.string(), device.string()});
    EXPECT_EQ(r.status, 1);
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0) << "the device node was removed";
    // It must also still be a device: a regular file put in its place would pass the stat above.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

#endif

}  // namespace
