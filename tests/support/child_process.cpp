// Child: a program started without a shell, its standard streams pipes to
// this process or files (CreateProcess on Windows, posix_spawn elsewhere).
#include "run_tool.h"
#include "scratch_files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
// The pseudo console's process attribute is declared from Windows 10 1809 on;
// the functions themselves are looked up at run time.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

// The environment array POSIX leaves each program to declare; it is handed to posix_spawn so that
// the child sees this process's variables.
extern char** environ;
#endif

namespace lzpt_test {

// What a program writes to one of its pipes, as it arrives.
struct Captured {
    // Guards `text` and `ended`: a reader thread fills them while output_within may be looking.
    // Child::wait takes the text without it, having joined the reader first.
    std::mutex lock;
    std::condition_variable grew;
    std::string text;
    // Set once the pipe has given its last byte, so that a waiter asking for more than the program
    // ever writes is released early.
    bool ended = false;

    void append(const char* data, std::size_t size) {
        const std::lock_guard<std::mutex> hold(lock);
        text.append(data, size);
        grew.notify_all();
    }
    void end() {
        const std::lock_guard<std::mutex> hold(lock);
        ended = true;
        grew.notify_all();
    }
};

#ifdef _WIN32

namespace {

// UTF-8 to UTF-16. The empty string is answered first because MultiByteToWideChar treats a length
// of zero as an error. The first call only measures, the second fills; as the length is passed
// explicitly, no terminator is counted or written.
std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

// One argument as the C runtime splits a command line: in double quotes, a
// quote escaped, and the backslashes before a quote doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    // Backslashes are held back until the character after them is known, since only those that run
    // up to a quote are special. For a\b the one backslash goes out as it is; for a\"b it becomes
    // three (2 * 1 + 1), two standing for the backslash and one escaping the quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// A pipe whose end `inherited` (0 read, 1 write) the child gets.
void make_pipe(HANDLE ends[2], int inherited) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &sa, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    // CreatePipe made both ends inheritable, so this side's end is taken back. If the child also
    // held the writing end of its own input, it would never see that input end.
    SetHandleInformation(ends[1 - inherited], HANDLE_FLAG_INHERIT, 0);
}

HANDLE open_inherited(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Shared as the C library and cmd.exe share the files they open.
    const HANDLE h = CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return h;
}

// Runs on a thread of its own and owns `h`. ReadFile fails once the last writing handle is closed,
// which is the normal way out; end() follows on every path so that waiters wake.
void read_all(HANDLE h, Captured& into) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        into.append(buffer, n);
    }
    CloseHandle(h);
    into.end();
}

// The pseudo console functions, present from Windows 10 version 1809 on.
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleFn = void(WINAPI*)(void*);

// Null when kernel32 has no function of that name, which is how own_console_supported tells an
// older system; callers test for it before the first call.
template <typename Fn>
Fn kernel32_function(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

}  // namespace

// The reader threads hold references to `out` and `err`, so both must be joined before a State is
// destroyed; wait() does that. `process` is null before the start and again after wait(), which
// tells the destructor there is nothing left to end.
struct Child::State {
    HANDLE process = nullptr;
    DWORD pid = 0;
    HANDLE input = nullptr;  // this side of the standard input pipe
    void* console = nullptr;
    HANDLE console_input = nullptr;  // this side of the pseudo console's input
    std::thread out_reader;
    std::thread err_reader;
    Captured out;
    Captured err;
};

// Wine's ntdll exports this function and the one in Windows does not.
bool running_under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

bool own_console_supported() { return kernel32_function<CreatePseudoConsoleFn>("CreatePseudoConsole") != nullptr; }

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args, const Streams& streams)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    HANDLE in[2] = {nullptr, nullptr};
    HANDLE out[2] = {nullptr, nullptr};
    HANDLE err[2] = {nullptr, nullptr};
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    if (streams.input_closed) {
        si.StartupInfo.hStdInput = nullptr;
    } else if (!streams.input.empty()) {
        // With a file as input `s.input` stays null, so write_input has nowhere to send bytes and
        // close_input does nothing.
        in[0] = open_inherited(streams.input, GENERIC_READ, OPEN_EXISTING);
        si.StartupInfo.hStdInput = in[0];
    } else {
        make_pipe(in, 0);
        si.StartupInfo.hStdInput = in[0];
        s.input = in[1];
    }
    if (streams.output_closed) {
        si.StartupInfo.hStdOutput = nullptr;
    } else if (!streams.output.empty()) {
        switch (streams.opening) {
            case Streams::Opening::Truncate:
                out[1] = open_inherited(streams.output, GENERIC_WRITE, CREATE_ALWAYS);
                break;
            case Streams::Opening::Append:
                // Append access without general write access makes the system put every write at
                // the current end of the file, wherever the handle's position is.
                out[1] = open_inherited(streams.output, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
                break;
            case Streams::Opening::InPlace:
                // Neither created nor truncated: the program starts at offset 0 over the bytes
                // already there, and a missing file throws.
                out[1] = open_inherited(streams.output, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
                break;
        }
        si.StartupInfo.hStdOutput = out[1];
    } else {
        make_pipe(out, 1);
        si.StartupInfo.hStdOutput = out[1];
    }
    if (!streams.error_closed) {
        make_pipe(err, 1);
    }
    si.StartupInfo.hStdError = err[1];

    DWORD flags = 0;
    // Storage for the attribute list that `si` points into; declared out here because it must live
    // until CreateProcessW has returned and the list is deleted.
    std::vector<unsigned char> attributes;
    if (streams.own_console) {
        const auto create = kernel32_function<CreatePseudoConsoleFn>("CreatePseudoConsole");
        if (create == nullptr) {
            throw std::runtime_error("no pseudo console on this system");
        }
        // The console's input is a pipe held open; what it would show goes
        // to the null device.
        HANDLE console_in[2];
        if (!CreatePipe(&console_in[0], &console_in[1], nullptr, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        const HANDLE console_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr);
        const HRESULT hr = create(COORD{80, 25}, console_in[0], console_out, 0, &s.console);
        CloseHandle(console_in[0]);
        CloseHandle(console_out);
        s.console_input = console_in[1];
        if (FAILED(hr)) {
            throw std::runtime_error("CreatePseudoConsole failed");
        }
        SIZE_T size = 0;
        // Called without a buffer, this fails by design and only reports the size needed; the
        // second call does the initialising.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size);
        // For this attribute the console handle itself is passed as the value, not a pointer to
        // it.
        UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, s.console,
                                  sizeof s.console, nullptr, nullptr);
        // Without this flag CreateProcessW ignores the attribute list, and the child would share
        // this process's console.
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::wstring line;
    // The path is made absolute against this process's directory, so `streams.directory` does not
    // change which program is meant. With no application name given, CreateProcessW takes the
    // program from this first quoted word, and spaces in the path do no harm.
    append_argument(line, std::filesystem::absolute(program).make_preferred().wstring());
    for (const auto& a : args) {
        line += L' ';
        append_argument(line, wide(a));
    }
    const std::wstring directory = streams.directory.wstring();
    PROCESS_INFORMATION pi{};
    // The command line must be a writable buffer, as CreateProcessW may alter it. TRUE lets the
    // inheritable pipe ends and files through; a null directory means this process's own.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        directory.empty() ? nullptr : directory.c_str(), &si.StartupInfo, &pi);
    if (si.lpAttributeList != nullptr) {
        DeleteProcThreadAttributeList(si.lpAttributeList);
    }
    // The child's ends are its own now.
    for (const HANDLE h : {in[0], out[1], err[1]}) {
        // Needed for the readers to finish: while this process kept a writing end open, read_all
        // would go on waiting after the child had gone.
        if (h != nullptr) {
            CloseHandle(h);
        }
    }
    if (!started) {
        for (const HANDLE h : {in[1], out[0], err[0]}) {
            if (h != nullptr) {
                CloseHandle(h);
            }
        }
        s.input = nullptr;
        throw std::runtime_error("cannot start " + program.string());
    }
    CloseHandle(pi.hThread);
    s.process = pi.hProcess;
    s.pid = pi.dwProcessId;
    if (out[0] != nullptr) {
        // Readers start only once the process exists, so the throw above destroys a State with no
        // joinable thread, which would otherwise terminate this program.
        s.out_reader = std::thread(read_all, out[0], std::ref(s.out));
    }
    if (err[0] != nullptr) {
        s.err_reader = std::thread(read_all, err[0], std::ref(s.err));
    }
}

Child::~Child() {
    // Null after wait(), so a Child already waited for is left alone. Otherwise a program still
    // running is stopped and wait() releases its handles and joins the readers.
    if (state_->process != nullptr) {
        if (running()) {
            TerminateProcess(state_->process, 1);
        }
        wait();
    }
}

bool Child::write_input(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // WriteFile counts in a DWORD, so a piece is at most 1 MiB and the cast cannot lose bits;
        // 2.5 MiB goes out in at least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 20));
        if (state_->input == nullptr || !WriteFile(state_->input, bytes.data() + done, chunk, &n, nullptr)) {
            return false;
        }
        done += n;
    }
    return true;
}

void Child::close_input() {
    if (state_->input != nullptr) {
        CloseHandle(state_->input);
        state_->input = nullptr;
    }
}

bool Child::running() { return WaitForSingleObject(state_->process, 0) == WAIT_TIMEOUT; }

bool Child::ended_within(double seconds) {
    return WaitForSingleObject(state_->process, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0;
}

unsigned long Child::id() const { return state_->pid; }

ToolResult Child::wait() {
    State& s = *state_;
    // Comes before the wait: a program that reads its input to the end would never finish while
    // this end stayed open.
    close_input();
    WaitForSingleObject(s.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(s.process, &code);
    CloseHandle(s.process);
    s.process = nullptr;
    if (s.console != nullptr) {
        kernel32_function<ClosePseudoConsoleFn>("ClosePseudoConsole")(s.console);
        CloseHandle(s.console_input);
        s.console = nullptr;
    }
    for (std::thread* reader : {&s.out_reader, &s.err_reader}) {
        if (reader->joinable()) {
            reader->join();
        }
    }
    ToolResult r;
    r.status = static_cast<int>(code);
    // Moved, not copied, so the result can be taken once. No lock is needed as the readers are
    // joined.
    r.out = std::move(s.out.text);
    r.err = std::move(s.err.text);
    return r;
}

#else

namespace {

// Takes both conventions used below: the posix_spawn family returns an error number, pipe2 returns
// -1, and each returns 0 on success.
void check(int result, const char* what) {
    if (result != 0) {
        throw std::runtime_error(what);
    }
}

void read_all(int fd, Captured& into) {
    char buffer[65536];
    for (;;) {
        // Gives 0 only when every copy of the writing end is closed, including one passed on to a
        // program the child started. An interrupted read is tried again; any other error ends the
        // capture like an end of file.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    into.end();
}

}  // namespace

struct Child::State {
    pid_t pid = -1;
    // Exit codes and 128 plus a signal are never negative, so -1 can stand for not yet reaped.
    int status = -1;  // once reaped
    int input = -1;   // this side of the standard input pipe
    std::thread out_reader;
    std::thread err_reader;
    Captured out;
    Captured err;
};

bool running_under_wine() { return false; }

bool own_console_supported() { return false; }

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args, const Streams& streams)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    if (streams.input_closed) {
        posix_spawn_file_actions_addclose(&actions, 0);
    } else if (!streams.input.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
    } else {
        // O_CLOEXEC keeps both original ends out of the child; the copy dup2 makes on descriptor 0
        // does not carry the flag, so that one alone survives the exec.
        check(pipe2(in, O_CLOEXEC), "pipe2");
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        s.input = in[1];
    }
    if (streams.output_closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else if (!streams.output.empty()) {
        const int opening = streams.opening == Streams::Opening::Truncate ? O_WRONLY | O_CREAT | O_TRUNC
                            : streams.opening == Streams::Opening::Append ? O_WRONLY | O_CREAT | O_APPEND
                                                                          : O_RDWR;
        // The mode counts only where O_CREAT is given, and the umask is taken from it.
        posix_spawn_file_actions_addopen(&actions, 1, streams.output.c_str(), opening, 0666);
    } else {
        check(pipe2(out, O_CLOEXEC), "pipe2");
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    if (streams.error_closed) {
        posix_spawn_file_actions_addclose(&actions, 2);
    } else {
        check(pipe2(err, O_CLOEXEC), "pipe2");
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    if (!streams.directory.empty()) {
        // Actions run in the order added. The opens come before this one, so relative stream paths
        // are resolved against this process's directory, not the child's.
        posix_spawn_file_actions_addchdir_np(&actions, streams.directory.c_str());
    }
    // The program starts with every signal at its default and none blocked,
    // whatever this process does with them.
    posix_spawnattr_t attributes;
    check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The two sets above are ignored unless named here. Ignored signals and the mask survive an
    // exec, so a SIGPIPE ignored in this process would otherwise stay ignored in the child.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string path = program.string();
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& w : words) {
        // These pointers go into the strings of `words`, which must not change from here until the
        // spawn.
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&s.pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (const int fd : {in[0], out[1], err[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (spawned != 0) {
        for (const int fd : {in[1], out[0], err[0]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        s.input = -1;
        s.pid = -1;
        throw std::runtime_error("cannot start " + path);
    }
    if (out[0] >= 0) {
        s.out_reader = std::thread(read_all, out[0], std::ref(s.out));
    }
    if (err[0] >= 0) {
        s.err_reader = std::thread(read_all, err[0], std::ref(s.err));
    }
}

Child::~Child() {
    if (state_->pid > 0) {
        if (running()) {
            // SIGKILL cannot be caught or ignored, so the wait() below is not left waiting on a
            // program that refuses to stop.
            kill(state_->pid, SIGKILL);
        }
        wait();
    }
}

bool Child::write_input(const Bytes& bytes) {
    if (state_->input < 0) {
        return false;
    }
    // A program that closed its input makes the write fail with EPIPE; the
    // SIGPIPE that comes with it is held here and taken back, not delivered.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t old;
    // Blocks it for this thread only, which is enough: the SIGPIPE of a failed write goes to the
    // thread that wrote.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    bool ok = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(state_->input, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const struct timespec no_wait {};
    // A zero timeout makes this a poll that takes any pending SIGPIPE and then fails, ending the
    // loop. It has to come before the old mask is restored, or the signal would be delivered at
    // that moment.
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void Child::close_input() {
    if (state_->input >= 0) {
        close(state_->input);
        state_->input = -1;
    }
}

bool Child::running() {
    // The process may already have been reaped here, and waitpid gives a status only once, so the
    // recorded one answers later calls.
    if (state_->status >= 0) {
        return false;
    }
    int raw = 0;
    if (waitpid(state_->pid, &raw, WNOHANG) != state_->pid) {
        return true;
    }
    // A program ended by a signal is reported as shells do: SIGKILL, 9, gives 137, while a plain
    // exit code of 3 stays 3.
    state_->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
}

bool Child::ended_within(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Polls, as waitpid takes no timeout. The state is looked at before the clock, so even zero
    // seconds reports a program that has already ended.
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

unsigned long Child::id() const { return static_cast<unsigned long>(state_->pid); }

ToolResult Child::wait() {
    State& s = *state_;
    close_input();
    // Skipped when running() has reaped the process already; its status is kept and a second
    // waitpid would find no such child.
    if (s.status < 0) {
        int raw = 0;
        while (waitpid(s.pid, &raw, 0) < 0 && errno == EINTR) {
        }
        s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    // Tells the destructor that nothing is left to kill or reap.
    s.pid = -1;
    for (std::thread* reader : {&s.out_reader, &s.err_reader}) {
        if (reader->joinable()) {
            reader->join();
        }
    }
    ToolResult r;
    r.status = s.status;
    r.out = std::move(s.out.text);
    r.err = std::move(s.err.text);
    return r;
}

#endif

std::string Child::output_within(std::size_t bytes, double seconds) {
    Captured& out = state_->out;
    std::unique_lock<std::mutex> hold(out.lock);
    // Returns as soon as enough has arrived, the stream has ended or time is up, so the text may
    // be longer or shorter than asked: with 10 bytes wanted and a program that writes abc and
    // exits, it gives abc at once. What is returned is a copy, and wait() still gets the whole.
    // Without an output pipe no reader runs, and any wait for bytes lasts the full time.
    out.grew.wait_for(hold, std::chrono::duration<double>(seconds),
                      [&] { return out.text.size() >= bytes || out.ended; });
    return out.text;
}

ToolResult run_piped(const std::filesystem::path& program, const std::vector<std::string>& args, const Bytes& input,
                     const Streams& streams) {
    // The readers are already draining both pipes when the input is written, so a program that
    // writes much before it has read everything does not block against this write.
    Child child(program, args, streams);
    child.write_input(input);  // a program that stops reading early says so itself
    return child.wait();
}

}  // namespace lzpt_test
