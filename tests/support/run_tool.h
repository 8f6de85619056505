// Runs a built program through the system shell and captures what it printed.
#ifndef LZPT_TEST_RUN_TOOL_H
#define LZPT_TEST_RUN_TOOL_H

#include <filesystem>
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

}  // namespace lzpt_test

#endif
