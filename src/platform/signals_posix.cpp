/*
 * Installs one handler for the end signals and for SIGBUS, which runs the stored callback and then
 * lets the signal's default action end the process. Holding and resuming block and unblock the
 * same end signals on the calling thread. Threads started with the signals blocked keep a write
 * signal pending, until take_write_signal removes it and another thread passes its number to
 * raise_signal.
 */
#include "signals.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <initializer_list>

namespace lzpt {

namespace {

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void (*end_callback)() = nullptr;

void on_signal(int sig) {
    end_callback();
    // End as the signal would have ended the process without a handler.
    signal(sig, SIG_DFL);
    // A signal is blocked while its own handler runs, so raise would just leave it pending.
    // Unblocked first, it ends the process there.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : END_SIGNALS) {
        sigaddset(&set, sig);
    }
    return set;
}

}  // namespace

void on_end_request(void (*on_end)()) {
    // Set before a handler is installed, since on_signal calls it unconditionally.
    end_callback = on_end;
    for (const int sig : END_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        // Keeps a second end request from interrupting the callback on this thread.
        sa.sa_mask = end_signals();
        sigaction(sig, &sa, nullptr);
    }
    // A fault reading a mapped file cut shorter meanwhile (mapped_file.h)
    // ends the process too, after the same call.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_mask = end_signals();
    sigaction(SIGBUS, &sa, nullptr);
}

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

void hold_end_requests() {
    const sigset_t set = end_signals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void resume_end_requests() {
    const sigset_t set = end_signals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void with_async_signals_blocked(void (*body)(void* context), void* context) {
    sigset_t blocked;
    sigset_t old;
    sigemptyset(&blocked);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2}) {
        sigaddset(&blocked, sig);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    body(context);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int take_write_signal() {
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return 0;
    }
    for (const int sig : {SIGPIPE, SIGXFSZ}) {
        if (sigismember(&pending, sig) == 1) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            const timespec now{};
            // The zero timeout polls: a signal pending for the whole process may be taken by
            // another thread first, and waiting would then hang.
            if (sigtimedwait(&one, nullptr, &now) == sig) {
                return sig;
            }
        }
    }
    return 0;
}

void raise_signal(int sig) { raise(sig); }

void close_before_removal(int /*descriptor*/) {}

}  // namespace lzpt
