#include "output_guard.h"

#include "file_identity.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#include <windows.h>
#endif

namespace {

// Written by the main thread, read by the handler: the path is published last
// (release) and taken first (acquire), so the identity is always its own.
std::atomic<char*> guarded_path{nullptr};
OutputFile guarded_file;
#ifdef _WIN32
std::atomic<int> guarded_fd{-1};
#endif

// Async-signal-safe on POSIX: remove_output takes lstat and unlink only.
// Returns the path, for the caller to free outside a signal handler.
char* remove_guarded() {
    char* const path = guarded_path.exchange(nullptr, std::memory_order_acq_rel);
    if (path == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    // Windows removes no open file: close it first.
    const int fd = guarded_fd.exchange(-1);
    if (fd >= 0) {
        _close(fd);
    }
#endif
    remove_output(path, guarded_file);
    return path;
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            remove_guarded();
            ExitProcess(STATUS_CONTROL_C_EXIT);
        default:
            return FALSE;
    }
}
#else
constexpr int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig) {
    remove_guarded();
    // End as the signal would have ended the process without a handler.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}
#endif

}  // namespace

void guard_install() {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    signal(SIGXFSZ, SIG_IGN);
    for (const int sig : GUARDED_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal ignored by whoever started us stays ignored (nohup).
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (const int other : GUARDED_SIGNALS) {
            sigaddset(&sa.sa_mask, other);
        }
        sigaction(sig, &sa, nullptr);
    }
#endif
}

#ifndef _WIN32
namespace {
sigset_t held_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : GUARDED_SIGNALS) {
        sigaddset(&set, sig);
    }
    return set;
}
}  // namespace
#endif

void guard_hold() {
#ifndef _WIN32
    const sigset_t set = held_signals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
#endif
}

void guard_resume() {
#ifndef _WIN32
    const sigset_t set = held_signals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

char* guard_copy_path(const char* path) {
    const std::size_t size = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, path, size);
    return copy;
}

void guard_arm(char* path, std::FILE* file) {
#ifdef _WIN32
    guarded_fd.store(_fileno(file));
#endif
    guarded_file = identify_output(file);
    guarded_path.store(path, std::memory_order_release);
}

void guard_disarm() { std::free(guarded_path.exchange(nullptr, std::memory_order_acq_rel)); }

void guard_remove() {
#ifdef _WIN32
    guarded_fd.store(-1);  // the caller closed it
#endif
    guard_hold();
    char* const path = remove_guarded();
    guard_resume();
    std::free(path);
}
