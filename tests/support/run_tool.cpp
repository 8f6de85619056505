/*
 * Runs a program through the system shell and hands back its exit status and printed text. Each
 * word is quoted for the platform's shell, output is redirected into files in a scratch directory,
 * and those files are read once the shell has returned. ScopedEnv changes this process's
 * environment, which the shell and the program then inherit, so it must be alive when the run
 * starts.
 */
#include "run_tool.h"

#include "scratch_files.h"

#include <cstdlib>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace lzpt_test {

namespace {

std::string quote(const std::string& arg) {
#ifdef _WIN32
    // Inside double quotes cmd.exe still expands %VAR%, and a quote would end the word.
    if (arg.find_first_of("\"%") != std::string::npos) {
        throw std::invalid_argument("cannot pass through cmd.exe: " + arg);
    }
    return "\"" + arg + "\"";
#else
    std::string q = "'";
    for (const char c : arg) {
        // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
        // quote and reopens it: a'b becomes 'a'\''b'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
#endif
}

std::string command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::string cmd = quote(typed_program(program));
    for (const auto& a : args) {
        cmd += ' ';
        cmd += quote(a);
    }
    return cmd;
}

int run_shell(const std::string& cmd) {
#ifdef _WIN32
    // cmd.exe strips the outer quotes of a line that starts with one.
    const int raw = std::system(("\"" + cmd + "\"").c_str());
    return raw;
#else
    const int raw = std::system(cmd.c_str());
    // The raw value is a wait status, not an exit code. A shell that could not be started or was
    // ended by a signal gives -1, which no exit code (0 to 255) can equal.
    if (raw == -1 || !WIFEXITED(raw)) {
        return -1;
    }
    return WEXITSTATUS(raw);
#endif
}

// Sets `name` to `value`; empty removes it.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value makes this call remove the variable, matching the unsetenv branch below.
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

std::string read_text(const std::filesystem::path& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* const before = std::getenv(name);
    had_ = before != nullptr;
    // Copied before set_env runs, because changing the environment may invalidate the pointer
    // getenv returned.
    before_ = had_ ? before : "";
    set_env(name, value);
}

// A variable that was absent is passed as an empty string, which makes set_env remove it again.
ScopedEnv::~ScopedEnv() { set_env(name_.c_str(), had_ ? before_ : std::string()); }

std::string typed_program(const std::filesystem::path& program) {
#ifdef _WIN32
    // A full path with a drive and backslashes, which cmd.exe runs as it is
    // (a build path such as "/src/build/unlzpt.exe" holds neither).
    return utf8(std::filesystem::absolute(program).make_preferred());
#else
    return utf8(program);
#endif
}

std::string lines(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string(NL) : std::string(1, c);
    }
    return out;
}

ToolResult run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::string& shell_prefix) {
    const ScratchDir capture;
    const auto out = capture / "stdout";
    const auto err = capture / "stderr";
    ToolResult r;
    // The prefix stays unquoted so that the shell interprets it, and it shares one shell with the
    // program, so a limit set there applies to the run.
    r.status = run_shell(shell_prefix + command_line(program, args) + " > " + quote(utf8(out)) + " 2> " +
                         quote(utf8(err)));
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

std::string run_tool_merged(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const ScratchDir capture;
    const auto all = capture / "all";
    // The order matters: stderr is pointed at stdout after stdout goes to the file, so both land
    // there. The exit status is dropped.
    run_shell(command_line(program, args) + " > " + quote(utf8(all)) + " 2>&1");
    return read_text(all);
}

}  // namespace lzpt_test
