// Runs a built program, through the system shell or directly with its
// standard streams as pipes or files, and captures what it printed.
#ifndef LZPT_TEST_RUN_TOOL_H
#define LZPT_TEST_RUN_TOOL_H

#include "container_builder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lzpt_test {

// The line end the tools print on this platform's console streams.
#ifdef _WIN32
inline constexpr const char* NL = "\r\n";
#else
inline constexpr const char* NL = "\n";
#endif

// `text` with every "\n" replaced by NL.
std::string lines(const std::string& text);

// `program` as run_tool types it on the command line, unquoted: what the
// program finds as its own name.
std::string typed_program(const std::filesystem::path& program);

struct ToolResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `args`, capturing stdout and stderr apart. `shell_prefix`
// is put before the command (POSIX shells only: `ulimit ...;`).
ToolResult run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::string& shell_prefix = "");

// Runs `program` with stdout and stderr into one file, as on a shared console.
std::string run_tool_merged(const std::filesystem::path& program, const std::vector<std::string>& args);

// Where a program started by Child reads and writes. An empty path means a
// pipe to this process.
struct Streams {
    // How `output` is opened: emptied, appended to, or written from its
    // start over what is there (the shell's 1<>).
    enum class Opening { Truncate, Append, InPlace };

    std::filesystem::path input{};   // read from this file
    std::filesystem::path output{};  // written to this file
    Opening opening = Opening::Truncate;
    bool input_closed = false;          // no standard input at all
    bool output_closed = false;         // no standard output at all
    bool error_closed = false;          // no standard error at all
    std::filesystem::path directory{};  // where it runs; empty: here
    // Windows: a console of its own (a pseudo console), which console
    // control events reach. false: this process's console.
    bool own_console = false;
};

// A program started directly, without a shell: its arguments arrive exactly
// as given. What it writes to pipes is read as it comes, so it never waits on
// a full pipe.
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& args, const Streams& streams = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Writes to its standard input pipe; false once the program has closed it.
    bool write_input(const Bytes& bytes);
    // Ends its standard input.
    void close_input();
    // True while it runs.
    bool running();
    // Waits up to `seconds` for it to end, its input left open; false if it
    // still runs then.
    bool ended_within(double seconds);
    // What it has written to its standard output pipe once that holds
    // `bytes` or more, or the pipe has ended, or `seconds` have passed.
    std::string output_within(std::size_t bytes, double seconds);
    // Its process id.
    unsigned long id() const;
    // Ends its input, waits for it, and returns its status (128 plus the
    // signal's number for one a signal ended; on Windows the whole exit
    // code, cast) and what it wrote to the pipes.
    ToolResult wait();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Sets an environment variable for the programs started while it lives (an
// empty value removes it), then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string before_;
};

// True when this Windows program runs under wine.
bool running_under_wine();

// Whether Child can give a program a console of its own (Windows 10 1809 on).
bool own_console_supported();

// Runs `program` with `input` fed to its standard input pipe, and returns what
// it printed on its standard output and error pipes.
ToolResult run_piped(const std::filesystem::path& program, const std::vector<std::string>& args, const Bytes& input,
                     const Streams& streams = {});

}  // namespace lzpt_test

#endif
